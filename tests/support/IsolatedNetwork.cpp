/*
 * Runs the test program inside fresh network, mount and PID namespaces, so tests can change
 * interfaces and system files without touching the host's. Main serves as the program's entry and
 * re-executes the same binary through unshare, with a marker in the environment. The re-run copy
 * sees the marker and is process 1, so it brings loopback up and runs Google Test. Unavailable
 * reports why isolation could not be had, and Run and AddTunDevice execute shell commands with
 * their output in errors. ReplacedFile bind-mounts a temporary copy over a system file until it is
 * destroyed.
 */
#include "tests/support/IsolatedNetwork.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Quillnote::Testing {

namespace {

// "root", or "user" when the namespaces are a user namespace's (an ordinary user made them).
constexpr const char* kInside = "QUILLNOTE_ISOLATED_NETWORK";
// Why isolated tests cannot run here; set by Main and NamespaceOptions, read by Unavailable.
std::optional<std::string> unavailable;

// The mark alone is not trusted: these tests change the network and system files, which they
// may only do as the first process of the namespaces made for them.
bool Inside() { return std::getenv(kInside) && getpid() == 1; }

// Mapped root only: what the kernel keeps for real root stays out of reach.
bool ThroughUserNamespace() { return std::getenv(kInside) && std::string(std::getenv(kInside)) == "user"; }

// An ordinary user's PATH lacks the folders of ip, sysctl and dnsmasq.
void AddSystemFoldersToPath() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    for (const char* folder : {"/usr/sbin", "/sbin"}) {
        // Wrapping both strings in colons matches whole entries only, so "/usr/sbin2" in PATH does
        // not count as "/usr/sbin".
        if ((":" + path + ":").find(std::string(":") + folder + ":") == std::string::npos) path += std::string(":") + folder;
    }
    setenv("PATH", path.c_str(), 1);
}

// Exit status and output of `sh -c command`.
std::pair<int, std::string> Capture(const std::string& command) {
    std::string output;
    // popen runs the command through sh, and 2>&1 folds stderr into the captured text so error
    // messages reach the caller.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "cannot start sh"};
    char buffer[4096];
    for (std::size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
    int status = pclose(pipe);
    // A command ended by a signal reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The unshare options that work here; sets `unavailable` when none do.
std::vector<std::string> NamespaceOptions() {
    // --fork makes the re-run program process 1 of the new PID namespace, which Inside checks, and
    // --mount-proc gives it a /proc that matches.
    std::vector<std::string> options = {"--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc"};
    if (Capture("command -v unshare && command -v ip").first != 0) {
        unavailable = "unshare or ip (util-linux, iproute2) is not installed";
        return {};
    }
    // Without root, a user namespace mapping the caller to root has to come first for the other
    // namespaces to be allowed.
    if (geteuid() != 0) options.insert(options.begin(), {"--user", "--map-root-user"});
    std::string probe = "unshare";
    for (const auto& option : options) probe += " " + option;
    // Running true with the same options tests them before the real run is committed to them.
    auto [status, output] = Capture(probe + " -- true");
    if (status != 0) {
        unavailable = "cannot make network namespaces here (neither root nor unprivileged user namespaces): " + output;
        return {};
    }
    return options;
}

}  // namespace

int IsolatedNetwork::Main(int argc, char** argv) {
    bool listing = false;
    // A test listing skips re-execution so it works without namespaces; 18 is the length of
    // "--gtest_list_tests".
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    AddSystemFoldersToPath();
    if (Inside()) {
        try {
            Run("ip link set lo up");
        } catch (const std::exception& error) {
            unavailable = error.what();
        }
    } else if (!listing) {
        auto options = NamespaceOptions();
        if (!unavailable) {
            std::vector<std::string> command = {"unshare"};
            command.insert(command.end(), options.begin(), options.end());
            command.push_back("--");
            // /proc/self/exe names the running binary regardless of argv[0] or the working folder.
            command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
            for (int i = 1; i < argc; ++i) command.emplace_back(argv[i]);
            std::vector<char*> arguments;
            for (auto& argument : command) arguments.push_back(argument.data());
            arguments.push_back(nullptr);
            // Set before exec so the child inherits both the marker and whether it is mapped root.
            setenv(kInside, geteuid() == 0 ? "root" : "user", 1);
            // exec discards unflushed stdio buffers, so everything written so far is flushed
            // first.
            std::fflush(nullptr);
            execvp("unshare", arguments.data());
            // execvp returns only on failure; the tests then run in this process, where
            // Unavailable reports this reason.
            unavailable = std::string("cannot run unshare: ") + std::strerror(errno);
            unsetenv(kInside);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

std::optional<std::string> IsolatedNetwork::Unavailable() {
    if (unavailable) return unavailable;
    if (Inside()) return std::nullopt;
    // Reached when the program was started outside the namespaces with no failure recorded, for
    // example when it only lists tests.
    return "the test program did not start through IsolatedNetwork::Main";
}

void IsolatedNetwork::Run(const std::string& command) {
    auto [status, output] = Capture(command);
    if (status != 0) throw std::runtime_error("'" + command + "' failed (" + std::to_string(status) + "): " + output);
}

std::optional<std::string> IsolatedNetwork::AddTunDevice(const std::string& name) {
    auto [status, output] = Capture("ip tuntap add " + name + " mode tun");
    if (status == 0) return std::nullopt;
    std::string failure = "'ip tuntap add " + name + "' failed (" + std::to_string(status) + "): " + output;
    // Under a user namespace the failure comes back as a reason instead of an exception, so a
    // caller can tell a machine that reserves /dev/net/tun from a broken command.
    if (ThroughUserNamespace())
        return "a tun device needs /dev/net/tun, which this machine keeps for root (run as root to cover it): " + failure;
    throw std::runtime_error(failure);
}

IsolatedNetwork::ReplacedFile::ReplacedFile(std::string path, const std::string& text) : path_(std::move(path)) {
    char folder[] = "/tmp/isolated-file-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for " + path_);
    folder_ = folder;
    // The copy keeps the target's file name, inside its own temporary folder.
    std::string file = folder_ + "/" + std::filesystem::path(path_).filename().string();
    std::ofstream(file) << text;
    // The bind mount shows the new text at path_ within this mount namespace, while the file
    // underneath stays as it was.
    Run("mount --bind " + file + " " + path_);
}

IsolatedNetwork::ReplacedFile::~ReplacedFile() {
    // Unmount errors are silenced, and the folder is removed after umount has run.
    std::system(("umount " + path_ + " 2>/dev/null").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace Quillnote::Testing

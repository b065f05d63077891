#include "platform/appkit/NSWorkspace.h"

#include "platform/foundation/NSBundle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace Platform::AppKit {

namespace fs = std::filesystem;

namespace {

constexpr int kOpenerStartLimitMs = 5000;

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        auto end = folders.find(':');
        std::string folder(folders.substr(0, end));
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        if (folder.empty()) continue;  // the current folder is never searched
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return {};
}

// Starts program with one argument as a grandchild in a new session, so that it is neither
// our child to reap nor tied to our terminal. True once the program's exec succeeded.
bool StartDetached(const std::string& program, const std::string& argument) {
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return false;
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
    sigset_t none;
    sigemptyset(&none);

    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (devNull >= 0) dup2(devNull, STDIN_FILENO);
            execve(program.c_str(), const_cast<char* const*>(argv), environ);
            int error = errno;
            [[maybe_unused]] auto written = write(status[1], &error, sizeof error);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(status[1]);
    if (devNull >= 0) close(devNull);
    if (child < 0) {
        close(status[0]);
        return false;
    }
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes at the exec (success) or carries the exec's errno.
    bool started = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
    pollfd wait{status[0], POLLIN, 0};
    if (started && poll(&wait, 1, kOpenerStartLimitMs) > 0) {
        int error = 0;
        started = read(status[0], &error, sizeof error) == 0;
    }
    close(status[0]);
    return started;
}

}  // namespace

std::shared_ptr<NSWorkspace> NSWorkspace::sharedWorkspace() {
    static const auto workspace = std::make_shared<NSWorkspace>();
    return workspace;
}

bool NSWorkspace::openURL(const std::shared_ptr<Foundation::NSURL>& url) {
    if (!url) return false;
    std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) return false;
    return StartDetached(opener, url->absoluteString());
}

std::vector<std::shared_ptr<NSRunningApplication>> NSWorkspace::runningApplications() const {
    std::vector<std::pair<int, std::string>> processes;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code linkError;
        std::string exe = fs::read_symlink(entry->path() / "exe", linkError).string();
        if (linkError || exe.empty()) continue;  // gone, a kernel thread, or not ours to inspect
        // A replaced or deleted executable still runs; it is reported under its old path.
        constexpr std::string_view deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
        processes.emplace_back(std::atoi(name.c_str()), exe);
    }
    std::sort(processes.begin(), processes.end());

    std::vector<std::shared_ptr<NSRunningApplication>> result;
    for (const auto& [pid, exe] : processes) {
        // "X.app/Contents/MacOS/<name>": the bundle has read X.app/Contents/Info.plist already.
        auto bundle = Foundation::NSBundle::bundleForExecutable(exe);
        if (!bundle->isApplicationBundle()) continue;
        const std::string& bundlePath = bundle->bundlePath();
        auto displayName = bundle->objectForInfoDictionaryKey("CFBundleName");
        std::string name = displayName ? *displayName : fs::path(bundlePath).stem().string();
        result.push_back(
            std::make_shared<NSRunningApplication>(pid, bundlePath, exe, bundle->bundleIdentifier(), name));
    }
    return result;
}

}  // namespace Platform::AppKit

/*
 * Finds an application bundle's executable through its Info.plist and starts it detached from the
 * caller. ExecutablePath parses the plist with libplist and checks CFBundleExecutable and the file
 * under Contents/MacOS. Launch forks a child that runs StartDetached: a new session, a second
 * fork, default signals, standard streams on /dev/null, then exec. A close-on-exec pipe carries
 * back the errno of any failing step. The parent waits only for the first child, which exits right
 * after the second fork.
 */
#include "platform/tools/open/BundleLauncher.h"

#include "platform/tools/common/FileDescriptor.h"
#include "platform/tools/common/ToolError.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace Platform::Tools {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};

// found only tells whether the file could be opened; an empty file counts as found, with empty
// data.
std::string ReadFile(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs in the forked child only: nothing here may allocate.
[[noreturn]] void ReportAndExit(int pipe, int error) {
    // Whether the write succeeds or not, the process exits with 127, and the parent looks only at
    // the pipe.
    [[maybe_unused]] ssize_t ignored = ::write(pipe, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void StartDetached(const char* executable, int reportPipe) {
    // The first child is not a group leader right after fork, so it can start a new session.
    if (::setsid() < 0) {
        ReportAndExit(reportPipe, errno);
    }
    // A second fork leaves the application to init: neither we nor our caller must reap it.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ReportAndExit(reportPipe, errno);
    }
    // The first child exits at once, so the waitpid in Launch returns without waiting for the
    // application.
    if (pid > 0) {
        ::_exit(0);
    }
    // The signal mask and ignored signals carry across fork and exec, so both are reset to the
    // defaults.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        ::signal(sig, SIG_DFL);
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0) {
        ReportAndExit(reportPipe, errno);
    }
    // Standard input, output and error all point at /dev/null. The extra descriptor is closed only
    // when it is not one of them.
    for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(devNull, fd);
    }
    if (devNull > 2) {
        ::close(devNull);
    }
    if (::chdir("/") != 0) {
        ReportAndExit(reportPipe, errno);
    }
#ifdef SYS_close_range
    // Whatever our caller left open is not the application's business.
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
    // The application gets its own path as argv[0] and no other arguments.
    char* const argv[] = {const_cast<char*>(executable), nullptr};
    ::execv(executable, argv);
    // Reached only when execv has failed.
    ReportAndExit(reportPipe, errno);
}

} // namespace

BundleLauncher::BundleLauncher(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {}

std::string BundleLauncher::ExecutablePath() const {
    const std::string cannotOpen = "The application " + bundlePath_ + " cannot be opened because ";
    bool found = false;
    const std::string data = ReadFile(bundlePath_ + "/Contents/Info.plist", found);
    if (!found) {
        throw ToolError(cannotOpen + "its Info.plist is missing.");
    }
    plist_t parsed = nullptr;
    // The result is judged by parsed alone, which stays null when nothing could be parsed.
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &parsed);
    // root owns the parsed tree and frees it on every way out, including the throws below.
    const std::unique_ptr<void, PlistDeleter> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        throw ToolError(cannotOpen + "its Info.plist cannot be read.");
    }
    plist_t node = plist_dict_get_item(root.get(), "CFBundleExecutable");
    std::string name;
    if (node != nullptr && plist_get_node_type(node) == PLIST_STRING) {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        if (value != nullptr) {
            name = value;
            // libplist hands over an allocated copy, so it is freed once copied into name.
            std::free(value);
        }
    }
    if (name.empty()) {
        throw ToolError(cannotOpen + "its Info.plist names no executable.");
    }
    // The name must stay a file name inside Contents/MacOS.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        throw ToolError(cannotOpen + "its executable name " + name + " is not a file name.");
    }
    const std::string executable = bundlePath_ + "/Contents/MacOS/" + name;
    struct stat info {};
    // stat follows links. The target must be a regular file that the caller may execute.
    if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(executable.c_str(), X_OK) != 0) {
        throw ToolError(cannotOpen + "its executable is missing.");
    }
    return executable;
}

void BundleLauncher::Launch() const {
    const std::string executable = ExecutablePath();
    int fds[2];
    // O_CLOEXEC makes exec close the write end in the application, which is how success is seen.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ToolError::ThrowErrno("cannot start " + executable, errno);
    }
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        ToolError::ThrowErrno("cannot start " + executable, errno);
    }
    if (child == 0) {
        StartDetached(executable.c_str(), writeEnd.Get());
    }
    // The parent's own write end must be closed, or the read below would never see end of file.
    writeEnd.Reset();
    int status = 0;
    // Waits only for the first child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec; an error number arrives when it failed.
    int error = 0;
    ssize_t count = 0;
    do {
        count = ::read(readEnd.Get(), &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    // A full int means some step failed with that errno. A count of 0 means the pipe closed on a
    // successful exec.
    if (count == static_cast<ssize_t>(sizeof error)) {
        ToolError::ThrowErrno("cannot start " + executable, error);
    }
}

} // namespace Platform::Tools

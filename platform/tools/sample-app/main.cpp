// The sample Quillnote application that the installer's tests install, replace and open.
//
// Contract (environment variables, all optional):
//   QUILLNOTE_SAMPLE_LOG          file to append to; default $HOME/quillnote-sample.log.
//                                 Each run appends "started <pid> <version>" at start and
//                                 "stopped <pid> <version>" when it ends normally.
//   QUILLNOTE_SAMPLE_EXIT_AT_ONCE when set and not empty: exit right after starting.
//   QUILLNOTE_SAMPLE_QUIT         a file name: the application exits once it exists
//                                 (looked for every 100 ms, and at start).
//   QUILLNOTE_SAMPLE_MAX_SECONDS  whole seconds after which it exits by itself, so that a
//                                 test that loses track of it leaves nothing running.
// Otherwise it runs until SIGTERM, SIGINT or SIGHUP. It exits with status 0 in every case.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#ifndef QUILLNOTE_SAMPLE_VERSION
#error "QUILLNOTE_SAMPLE_VERSION must name the version being built"
#endif

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string LogPath() {
    std::string path = Variable("QUILLNOTE_SAMPLE_LOG");
    if (path.empty()) {
        path = Variable("HOME") + "/quillnote-sample.log";
    }
    return path;
}

void Log(const std::string& event) {
    const std::string line =
        event + " " + std::to_string(::getpid()) + " " + QUILLNOTE_SAMPLE_VERSION + "\n";
    const int fd = ::open(LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // One write per line, so that lines of several instances never interleave.
    [[maybe_unused]] ssize_t ignored = ::write(fd, line.data(), line.size());
    ::close(fd);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    Log("started");
    const std::string quitFile = Variable("QUILLNOTE_SAMPLE_QUIT");
    const std::string maxSeconds = Variable("QUILLNOTE_SAMPLE_MAX_SECONDS");
    const auto deadline = maxSeconds.empty()
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() +
                                    std::chrono::seconds(std::strtol(maxSeconds.c_str(), nullptr, 10));
    if (Variable("QUILLNOTE_SAMPLE_EXIT_AT_ONCE").empty()) {
        const timespec slice{0, 100'000'000};
        while (!Exists(quitFile) && std::chrono::steady_clock::now() < deadline) {
            if (sigtimedwait(&stopSignals, nullptr, &slice) > 0) {
                break;
            }
        }
    }
    Log("stopped");
    return 0;
}

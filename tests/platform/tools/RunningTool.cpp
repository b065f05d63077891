/*
 * Owns a forked child's pid and the read ends of its output pipes, and turns them into a
 * ToolResult. Finish first drains both pipes with poll until each reaches end of file or the
 * deadline passes, then reaps the child, killing it with SIGKILL once time is up. Finish leaves
 * the pid and descriptors at -1, so the destructor finishes, with a zero limit, only a child
 * nobody finished.
 */
#include "tests/platform/tools/RunningTool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace Platform::Tools::Tests {

RunningTool::RunningTool(pid_t pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {}

// The moved-from object keeps -1 everywhere, so its destructor leaves the child alone.
RunningTool::RunningTool(RunningTool&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      outFd_(std::exchange(other.outFd_, -1)),
      errFd_(std::exchange(other.errFd_, -1)) {}

RunningTool::~RunningTool() {
    if (pid_ > 0) {
        // With a zero limit the first poll times out at once, so the child is killed rather than
        // waited for.
        Finish(std::chrono::milliseconds(0));
    }
}

ToolResult RunningTool::Finish(std::chrono::milliseconds limit) {
    ToolResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto remaining = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at zero because a negative timeout would make poll wait forever; zero also tells
        // the wait loop the deadline has passed.
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    int fds[2] = {outFd_, errFd_};
    std::string* sinks[2] = {&result.out, &result.err};
    while ((fds[0] >= 0 || fds[1] >= 0) && !result.timedOut) {
        pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        const int ready = ::poll(polls, 2, remaining());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero ready descriptors means the deadline passed; any other poll error ends collection
        // the same way.
        if (ready <= 0) {
            result.timedOut = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || polls[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            // Each readable pipe gets at most one read per poll round; a return of 0 means the
            // child closed that end, and the descriptor is then retired.
            const ssize_t count = ::read(fds[i], buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    outFd_ = errFd_ = -1;

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        // After a poll timeout the child is killed at once; otherwise waitpid is retried every 5
        // ms until the deadline.
        if (result.timedOut || remaining() == 0) {
            result.timedOut = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    // A signal death maps to 128 plus the signal number, so a child ended by SIGKILL reads 137.
    result.exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return result;
}

} // namespace Platform::Tools::Tests

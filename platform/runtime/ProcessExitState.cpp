#include "platform/runtime/ProcessExitState.h"

#include "platform/runtime/Exception.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace Platform::Runtime {

namespace {

std::string SystemMessage(int error) { return std::generic_category().message(error); }

// A pidfd lets us wait for and signal a process that is not our child without ever hitting a
// process that reused its id. -1 where the kernel has none (before Linux 5.3).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int MillisecondsOf(std::chrono::steady_clock::duration remaining) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    if (ms < 0) return 0;
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

std::shared_ptr<ProcessExitState> ProcessExitState::ForChild(int pid) {
    auto exit = std::make_shared<ProcessExitState>(pid, true, -1);
    try {
        std::thread([exit] { exit->WaitForChild(); }).detach();
    } catch (const std::system_error&) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    return exit;
}

std::shared_ptr<ProcessExitState> ProcessExitState::ForOther(int pid) {
    // 0 and negative ids name process groups for kill(2); they are never a process.
    if (pid <= 0) return nullptr;
    int pidFd = OpenPidFd(pid);
    if (pidFd < 0) {
        if (errno == ESRCH) return nullptr;
        if (kill(pid, 0) != 0 && errno == ESRCH) return nullptr;
    }
    return std::make_shared<ProcessExitState>(pid, false, pidFd);
}

ProcessExitState::~ProcessExitState() {
    if (pidFd_ >= 0) close(pidFd_);
}

void ProcessExitState::WaitForChild() {
    siginfo_t info{};
    int result;
    // Wait without reaping: while the zombie stays, its pid cannot be reused, so Kill (under
    // the lock) may still signal it safely.
    do {
        result = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    std::lock_guard lock(mutex_);
    if (result == 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            exitCode_ = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            exitCode_ = 128 + WTERMSIG(status);
    }
    // ECHILD: someone else reaped it (SIGCHLD ignored): it has ended, its status is lost.
    exited_ = true;
    changed_.notify_all();
}

bool ProcessExitState::HasExited() {
    if (isChild_) {
        std::lock_guard lock(mutex_);
        return exited_;
    }
    return WaitForOther(std::chrono::steady_clock::now());
}

bool ProcessExitState::WaitUntil(std::chrono::steady_clock::time_point deadline, bool forever) {
    if (!isChild_) return WaitForOther(deadline, forever);
    std::unique_lock lock(mutex_);
    if (forever) {
        changed_.wait(lock, [&] { return exited_; });
        return true;
    }
    return changed_.wait_until(lock, deadline, [&] { return exited_; });
}

std::optional<int> ProcessExitState::ExitCode() {
    std::lock_guard lock(mutex_);
    if (!exited_) return std::nullopt;
    return exitCode_;
}

void ProcessExitState::Kill() {
    std::lock_guard lock(mutex_);
    if (exited_) return;
    int result;
#ifdef SYS_pidfd_send_signal
    if (pidFd_ >= 0)
        result = static_cast<int>(syscall(SYS_pidfd_send_signal, pidFd_, SIGKILL, nullptr, 0));
    else
#endif
        result = kill(pid_, SIGKILL);
    if (result != 0 && errno == EPERM)
        throw AccessDeniedException("Cannot end process " + std::to_string(pid_) + ": " + SystemMessage(errno));
    // ESRCH: it has just ended.
}

// A process that is not our child: its pidfd turns readable when it ends; without a pidfd,
// probe the id every 20 ms.
bool ProcessExitState::WaitForOther(std::chrono::steady_clock::time_point deadline, bool forever) {
    {
        std::lock_guard lock(mutex_);
        if (exited_) return true;
    }
    for (;;) {
        bool gone;
        auto now = std::chrono::steady_clock::now();
        int slice = forever ? 60'000 : MillisecondsOf(deadline - now);
        if (pidFd_ >= 0) {
            pollfd entry{pidFd_, POLLIN, 0};
            int ready = poll(&entry, 1, slice);
            if (ready < 0 && errno != EINTR)
                throw IOException("Cannot wait for process " + std::to_string(pid_) + ": " + SystemMessage(errno));
            gone = ready > 0;
        } else {
            gone = kill(pid_, 0) != 0 && errno == ESRCH;
            if (!gone && slice > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 20)));
        }
        if (gone) {
            std::lock_guard lock(mutex_);
            exited_ = true;
            return true;
        }
        if (!forever && std::chrono::steady_clock::now() >= deadline) return false;
    }
}

}  // namespace Platform::Runtime

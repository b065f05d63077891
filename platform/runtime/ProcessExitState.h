#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Platform::Runtime {

// What is known about a process's end. For a child, a waiter thread reaps it and records its
// status; the state is shared with that thread, which outlives the Process object when the
// child does. For another process, its end is seen through a pidfd (or by probing its id).
class ProcessExitState {
public:
    // Starts the waiter thread of a child just started. When no thread can be started, the child
    // is killed and reaped, and the std::system_error is rethrown.
    static std::shared_ptr<ProcessExitState> ForChild(int pid);
    // A process that is not our child; nullptr when no process has that id.
    static std::shared_ptr<ProcessExitState> ForOther(int pid);

    ProcessExitState(int pid, bool isChild, int pidFd) : pid_(pid), isChild_(isChild), pidFd_(pidFd) {}
    ~ProcessExitState();
    ProcessExitState(const ProcessExitState&) = delete;
    ProcessExitState& operator=(const ProcessExitState&) = delete;

    int Pid() const { return pid_; }
    bool IsChild() const { return isChild_; }

    bool HasExited();
    // True once the process has ended, false when the deadline passes first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, bool forever);
    // The exit status, or 128 + the ending signal, -1 when lost; none before the exit.
    std::optional<int> ExitCode();
    // SIGKILL; nothing once it has ended. AccessDeniedException when not allowed.
    void Kill();

private:
    // Runs on the waiter thread until the child has ended and is reaped.
    void WaitForChild();
    bool WaitForOther(std::chrono::steady_clock::time_point deadline, bool forever = false);

    const int pid_;
    const bool isChild_;
    const int pidFd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool exited_ = false;  // guarded by mutex_
    int exitCode_ = -1;    // guarded by mutex_
};

}  // namespace Platform::Runtime

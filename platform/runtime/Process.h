#pragma once

#include "platform/runtime/ProcessStartInfo.h"
#include "platform/runtime/Stream.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::Runtime {

class ProcessExitState;
class ProcessOutput;

// A started child process, or another process found by its id.
//
// The exit of a child is observed by a waiter thread that reaps it (SIGCHLD must be at its
// default disposition); the pid is never signalled once it has been reaped, so a reused pid is
// never hit. Destroying the object disposes it: the pipes are closed, the process goes on.
class Process {
public:
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // ProcessStartException (naming the program and the reason) when it cannot be started.
    static std::unique_ptr<Process> Start(const ProcessStartInfo& startInfo);
    // ArgumentException when no process has that id. Works for processes that are not our
    // children: their exit is seen, their exit code is not.
    static std::unique_ptr<Process> GetProcessById(int pid);

    int Id() const;
    bool HasExited() const;
    // True when the process exited within the timeout (Infinite waits forever).
    bool WaitForExit(TimeSpan timeout);
    void WaitForExit();
    // The exit status, or 128 + the signal that ended it; -1 when the status was lost (SIGCHLD
    // ignored, so the system reaped the child). InvalidOperationException before the exit, and
    // for a process that is not our child.
    int ExitCode() const;
    // SIGKILL to this process alone; nothing when it has already exited.
    void Kill();

    // The parent ends of the redirected pipes; InvalidOperationException when not redirected.
    Stream& StandardInput();
    Stream& StandardOutput();
    Stream& StandardError();
    // Read the output until the child closes it. Each output is read to its end once: a
    // second call of either form gives the same text (the async forms the same task).
    std::string ReadStandardOutputToEnd();
    std::string ReadStandardErrorToEnd();
    Task<std::string> ReadStandardOutputToEndAsync();
    Task<std::string> ReadStandardErrorToEndAsync();
    // What the child has written to its output so far, without waiting for the output's end,
    // which a process it started may hold open: the reading (started by either form above, or
    // here) ends with the bytes the pipe holds now. Waits up to the limit for that. After the
    // child's exit, that is all it wrote. Later reads give the same text.
    std::string ReadStandardOutputSoFar(TimeSpan limit);

    // Closes our ends of the pipes; the process is neither killed nor waited for. Idempotent.
    void Dispose();

    // The file a bare name stands for: the first executable file of that name in the
    // pathPrepend folders, the folder of our own executable, then the absolute folders of PATH.
    // A name with a "/" is returned as it is. "" when nothing is found.
    static std::string ResolveProgram(const std::string& name, const std::vector<std::string>& pathPrepend = {});

private:
    Process(std::shared_ptr<ProcessExitState> exit, std::shared_ptr<Stream> input,
            std::shared_ptr<ProcessOutput> output, std::shared_ptr<ProcessOutput> error);
    void ThrowIfDisposed() const;
    ProcessOutput& RedirectedOutput(const std::shared_ptr<ProcessOutput>& output, const char* name);

    std::shared_ptr<ProcessExitState> exit_;
    std::shared_ptr<Stream> input_;
    std::shared_ptr<ProcessOutput> output_;
    std::shared_ptr<ProcessOutput> error_;
    bool disposed_ = false;
};

}  // namespace Platform::Runtime

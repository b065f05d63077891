#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace Platform::Tools::Tests {

struct ToolResult {
    int exitCode = -1;   // 128 + signal when a signal ended the process
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A started child whose standard output and error come back through pipes.
class RunningTool {
public:
    RunningTool(pid_t pid, int outFd, int errFd);
    RunningTool(RunningTool&& other) noexcept;
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;
    RunningTool& operator=(RunningTool&&) = delete;
    ~RunningTool();

    pid_t Pid() const noexcept { return pid_; }

    // Collects the output and waits for the exit; after the limit the child is killed and
    // the result is marked timed out.
    ToolResult Finish(std::chrono::milliseconds limit);

private:
    pid_t pid_;
    int outFd_;
    int errFd_;
};

} // namespace Platform::Tools::Tests

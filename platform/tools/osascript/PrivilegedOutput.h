#pragma once

#include "platform/tools/common/FileDescriptor.h"

#include <string>

namespace Platform::Tools {

// How osascript tells a refused prompt from a command that failed, with nothing written by the
// privileged side but to a pipe: sudo and pkexec both exit with small statuses of their own, which
// a command may use too, and a file the privileged side wrote would lie where the user who asked
// could put a link. The privileged shell's standard output is this pipe; before it becomes the
// command's shell it writes, as its first line, a token made for this run. What follows is the
// command's output, passed on to this process's standard output.
class PrivilegedOutput {
public:
    // Makes the pipe and the token. Throws ToolError when either cannot be made.
    PrivilegedOutput();
    PrivilegedOutput(const PrivilegedOutput&) = delete;
    PrivilegedOutput& operator=(const PrivilegedOutput&) = delete;

    const std::string& Token() const noexcept { return token_; }
    // The end that the child takes as its standard output.
    int WriteEnd() const noexcept { return write_.Get(); }
    // Once the child has started: only the child may keep the pipe open.
    void CloseWriteEnd() noexcept { write_.Reset(); }

    // Waits up to timeoutMs for output and takes what there is. False once every writer has
    // closed the pipe.
    bool Pump(int timeoutMs);
    // Takes what is left without waiting, once the child has ended; the start of the output is
    // then known to hold the token or not.
    void Drain();

    // Whether the privileged shell ran: its token came first.
    bool Authorized() const noexcept { return state_ == State::Authorized; }

private:
    enum class State { Expecting, Authorized, Unauthorized };

    // Returns false at the end of the pipe, or when nothing is there to read.
    bool Take();
    void Handle(const char* bytes, std::size_t size);
    void Forward(const char* bytes, std::size_t size);

    FileDescriptor read_;
    FileDescriptor write_;
    std::string token_;
    State state_ = State::Expecting;
    std::string start_;  // what came before the token was complete
};

} // namespace Platform::Tools

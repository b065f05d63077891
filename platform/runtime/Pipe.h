#pragma once

#include <string>

namespace Platform::Runtime {

// A pipe to or from a child being started: both ends are closed when it goes out of scope,
// except the ones taken. Close-on-exec, so the child keeps only what it is given.
class Pipe {
public:
    Pipe() = default;
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // ProcessStartException (naming the program) when no pipe can be made.
    void Open(const std::string& program);
    bool IsOpen() const { return readEnd_ >= 0; }
    // -1 when not open or taken.
    int ReadEnd() const { return readEnd_; }
    int WriteEnd() const { return writeEnd_; }
    // The end, which the caller closes from now on.
    int TakeReadEnd();
    int TakeWriteEnd();

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

}  // namespace Platform::Runtime

#pragma once

#include "platform/runtime/Stream.h"
#include "platform/runtime/TimeSpan.h"

#include <cstdint>
#include <mutex>

namespace Platform::Runtime {

// Our end of a pipe to a child process, as a stream: read-only, or write-only. Takes over the
// descriptor and closes it when disposed.
class PipeStream final : public Stream {
public:
    PipeStream(int fd, bool writable) : fd_(fd), writable_(writable) {}
    ~PipeStream() override;

    bool CanRead() const override { return !IsDisposed() && !writable_; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return !IsDisposed() && writable_; }

    int Read(uint8_t* buffer, int count) override;
    // A child that closed its input gives IOException (never SIGPIPE).
    void Write(const uint8_t* buffer, int count) override;
    void Dispose() override;

    // Readable ends only: true once a read would not wait (bytes are there, or every writer has
    // closed its end), within the timeout; Zero looks without waiting.
    bool WaitReadable(TimeSpan timeout);
    // Readable ends only: how many bytes the pipe holds, all of which a read takes without waiting.
    int Available();

protected:
    std::string ObjectName() const override { return "PipeStream"; }

private:
    std::mutex mutex_;
    int fd_;  // closed (-1) under mutex_ by Dispose
    const bool writable_;
};

}  // namespace Platform::Runtime

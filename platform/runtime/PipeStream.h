#pragma once

#include "platform/runtime/Stream.h"

#include <cstdint>
#include <mutex>
#include <string>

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

    // Reads the stream until the child closes its end.
    static std::string ReadToEnd(Stream& stream);

protected:
    std::string ObjectName() const override { return "PipeStream"; }

private:
    std::mutex mutex_;
    int fd_;  // closed (-1) under mutex_ by Dispose
    const bool writable_;
};

}  // namespace Platform::Runtime

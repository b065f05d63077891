#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/SeekOrigin.h"
#include "platform/runtime/Task.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Platform::Runtime {

// A sequence of bytes to read, write or seek in. Non-copyable.
//
// Subclasses that hold resources override Dispose() (release them, then call Stream::Dispose())
// and call Dispose() from their own destructor: the base destructor can only mark the stream
// disposed. After Dispose() the Can... queries answer false and every other member throws
// ObjectDisposedException.
class Stream {
public:
    Stream() = default;
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;

    // The members below throw NotSupportedException unless the stream can seek.
    virtual int64_t Length() const;
    virtual int64_t Position() const;
    virtual void SetPosition(int64_t position);
    virtual int64_t Seek(int64_t offset, SeekOrigin origin);

    // Reads up to count bytes; 0 only at the end (or for count 0).
    virtual int Read(uint8_t* buffer, int count) = 0;
    // By default runs Read on the pool; a token cancelled before the read starts cancels the task.
    // The stream and the buffer must outlive the task.
    virtual Task<int> ReadAsync(uint8_t* buffer, int count, CancellationToken token);
    // Writes all count bytes. NotSupportedException unless overridden.
    virtual void Write(const uint8_t* buffer, int count);
    virtual void Flush();

    // Reads to the end and writes everything to destination.
    void CopyTo(Stream& destination, int bufferSize = 81920);

    // Idempotent.
    virtual void Dispose();
    bool IsDisposed() const { return disposed_.load(std::memory_order_acquire); }

protected:
    // The name ObjectDisposedException reports.
    virtual std::string ObjectName() const { return "Stream"; }
    void ThrowIfDisposed() const;
    // ArgumentOutOfRangeException for a negative count, MissingArgumentException for a null buffer.
    static void ValidateBuffer(const void* buffer, int count);

private:
    std::atomic<bool> disposed_{false};
};

}  // namespace Platform::Runtime

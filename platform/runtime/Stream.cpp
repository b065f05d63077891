/*
 * Gives Stream its default behaviour. The seek members and Write throw NotSupportedException.
 * ReadAsync runs the subclass's synchronous Read on the pool, and CopyTo pumps Read into another
 * stream's Write. Each member checks the disposed flag first, so after Dispose it throws
 * ObjectDisposedException instead.
 */
#include "platform/runtime/Stream.h"

#include "platform/runtime/Async.h"
#include "platform/runtime/Exception.h"

#include <vector>

namespace Platform::Runtime {

// Virtual calls in a destructor reach only this class's version, so a subclass's Dispose never
// runs from here and only the flag is set.
Stream::~Stream() { Stream::Dispose(); }

int64_t Stream::Length() const {
    ThrowIfDisposed();
    throw NotSupportedException("Stream does not support seeking.");
}

int64_t Stream::Position() const {
    ThrowIfDisposed();
    throw NotSupportedException("Stream does not support seeking.");
}

void Stream::SetPosition(int64_t) {
    ThrowIfDisposed();
    throw NotSupportedException("Stream does not support seeking.");
}

int64_t Stream::Seek(int64_t, SeekOrigin) {
    ThrowIfDisposed();
    throw NotSupportedException("Stream does not support seeking.");
}

Task<int> Stream::ReadAsync(uint8_t* buffer, int count, CancellationToken token) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    // The token is checked twice. A token that is already cancelled gives a cancelled task without
    // queuing work. One cancelled while the work waits on the pool throws TaskCanceledException
    // instead of reading.
    if (token.IsCancellationRequested()) return Task<int>::FromCanceled();
    return Async::Run([this, buffer, count, token] {
        if (token.IsCancellationRequested()) throw TaskCanceledException("A task was canceled.");
        return Read(buffer, count);
    });
}

void Stream::Write(const uint8_t*, int) {
    ThrowIfDisposed();
    throw NotSupportedException("Stream does not support writing.");
}

void Stream::Flush() { ThrowIfDisposed(); }

void Stream::CopyTo(Stream& destination, int bufferSize) {
    ThrowIfDisposed();
    if (bufferSize <= 0) throw ArgumentOutOfRangeException("Positive number required.", "bufferSize");
    if (!CanRead()) throw NotSupportedException("Stream does not support reading.");
    if (!destination.CanWrite()) throw NotSupportedException("Stream does not support writing.");
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
    // Stops at the first Read that returns 0, the end of the stream; each partial read is written
    // in full before the next read.
    for (int read; (read = Read(buffer.data(), bufferSize)) > 0;) destination.Write(buffer.data(), read);
}

void Stream::Dispose() { disposed_.store(true, std::memory_order_release); }

void Stream::ThrowIfDisposed() const {
    if (IsDisposed()) throw ObjectDisposedException(ObjectName());
}

void Stream::ValidateBuffer(const void* buffer, int count) {
    if (count < 0) throw ArgumentOutOfRangeException("Non-negative number required.", "count");
    if (buffer == nullptr && count > 0) throw MissingArgumentException("buffer");
}

}  // namespace Platform::Runtime

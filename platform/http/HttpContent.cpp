/*
 * Buffers and hands out an HTTP body. Reads, copies and the byte or string conversions are served
 * from one in-memory buffer once LoadIntoBufferAsync has filled it; until then they go to the
 * derived class's serialization. A mutex guards the buffer, the cached read-stream task and the
 * disposed flag. A load takes the lock again before it publishes its buffer, so a Dispose that
 * runs during the load wins and the load fails with ObjectDisposedException. The length comes from
 * the Content-Length header before the derived class is asked.
 */
#include "platform/http/HttpContent.h"

#include "platform/http/HttpRequestException.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Text.h"

#include <algorithm>

namespace Platform::Http {

using namespace Platform::Runtime;

namespace {

// Refuses to grow beyond the limit, so that an oversized body fails before it fills memory.
class LimitedMemoryStream : public MemoryStream {
public:
    // capacity is only the starting allocation; limit_ is the size Write enforces.
    LimitedMemoryStream(int64_t limit, int64_t capacity) : MemoryStream(capacity), limit_(limit) {}

    void Write(const uint8_t* buffer, int count) override {
        // The check comes before the write, so the stream never holds more than limit_: with limit
        // 10 and length 8, a write of 3 bytes throws and none of the 3 is written.
        if (Length() + count > limit_)
            throw HttpRequestException("Cannot write more bytes to the buffer than the configured maximum buffer size: " +
                                       std::to_string(limit_) + ".");
        MemoryStream::Write(buffer, count);
    }

private:
    int64_t limit_;
};

}  // namespace

HttpContent::HttpContent() = default;

HttpContent::~HttpContent() { HttpContent::Dispose(true); }

std::optional<int64_t> HttpContent::ContentLength() {
    std::vector<std::string> values;
    // When the header is present it decides alone: several values, or one that does not parse,
    // give none without asking TryComputeLength.
    if (headers_.TryGetValues("Content-Length", values))
        return values.size() == 1 ? Text::TryParseLength(values.front()) : std::nullopt;
    int64_t length = 0;
    if (TryComputeLength(length)) return length;
    return std::nullopt;
}

Task<std::shared_ptr<Stream>> HttpContent::ReadAsStreamAsync(CancellationToken token) {
    std::lock_guard lock(mutex_);
    if (disposed_) return Task<std::shared_ptr<Stream>>::FromException(std::make_exception_ptr(ObjectDisposedException("HttpContent")));
    // A buffered body is handed out as the buffer itself, rewound, so each call starts reading the
    // same stream from byte 0.
    if (buffer_) {
        buffer_->SetPosition(0);
        return Task<std::shared_ptr<Stream>>::FromResult(std::shared_ptr<Stream>(buffer_));
    }
    // A pending or successful task is reused; a faulted or cancelled one is replaced, so a failed
    // read can be tried again.
    if (!readStream_ || readStream_->IsFaulted() || readStream_->IsCanceled()) {
        try {
            readStream_ = CreateContentReadStreamAsync(token);
        } catch (...) {
            return Task<std::shared_ptr<Stream>>::FromException(std::current_exception());
        }
    }
    // Callers get copies of the one cached task and so share its single result.
    return *readStream_;
}

Task<void> HttpContent::CopyToAsync(Stream& target, CancellationToken token) {
    try {
        ThrowIfDisposed();
        if (auto buffer = Buffer()) {
            const uint8_t* data = buffer->Data();
            // Stream::Write takes an int count, so the body goes out in pieces of at most 1 << 30
            // bytes: 3 GiB is sent as three 1 GiB writes.
            for (int64_t left = buffer->Length(); left > 0;) {
                int count = static_cast<int>(std::min<int64_t>(left, 1 << 30));
                target.Write(data, count);
                data += count;
                left -= count;
            }
            return Task<void>::CompletedTask();
        }
        return SerializeToStreamAsync(target, token);
    } catch (...) {
        return Task<void>::FromException(std::current_exception());
    }
}

Task<void> HttpContent::LoadIntoBufferAsync(int64_t maxBufferSize, CancellationToken token) {
    try {
        ThrowIfDisposed();
        if (Buffer()) return Task<void>::CompletedTask();
        // A declared length over the limit is rejected before anything is read; an unknown length
        // is checked by LimitedMemoryStream as the bytes arrive.
        auto length = ContentLength();
        if (length && *length > maxBufferSize)
            throw HttpRequestException("Cannot write more bytes to the buffer than the configured maximum buffer size: " +
                                       std::to_string(maxBufferSize) + ".");
        // The declared length presizes the buffer; with no length it starts at capacity 0.
        auto buffer = std::make_shared<LimitedMemoryStream>(maxBufferSize, length.value_or(0));
        // The buffer is published only after serialization succeeds, so a failed or cancelled load
        // leaves IsBuffered false and a later load starts over. The continuation captures this, so
        // the content must outlive the task.
        return SerializeToStreamAsync(*buffer, token).ContinueWith([this, buffer](Task<void> copied) {
            copied.Get();
            std::lock_guard lock(mutex_);
            if (disposed_) throw ObjectDisposedException("HttpContent");
            buffer_ = buffer;
        });
    } catch (...) {
        return Task<void>::FromException(std::current_exception());
    }
}

Task<std::vector<uint8_t>> HttpContent::ReadAsByteArrayAsync(CancellationToken token) {
    // Loads with a limit of INT32_MAX bytes; a body that is already buffered is used as it is.
    return LoadIntoBufferAsync(INT32_MAX, token).ContinueWith([this](Task<void> loaded) {
        loaded.Get();
        return Buffer()->ToArray();
    });
}

Task<std::string> HttpContent::ReadAsStringAsync(CancellationToken token) {
    return ReadAsByteArrayAsync(token).ContinueWith([](Task<std::vector<uint8_t>> bytes) {
        auto data = bytes.Get();
        // The bytes are copied unchanged; no charset from Content-Type is applied.
        return std::string(data.begin(), data.end());
    });
}

Task<std::shared_ptr<Stream>> HttpContent::CreateContentReadStreamAsync(CancellationToken token) {
    return LoadIntoBufferAsync(INT32_MAX, token).ContinueWith([this](Task<void> loaded) {
        loaded.Get();
        return std::shared_ptr<Stream>(Buffer());
    });
}

bool HttpContent::IsBuffered() const { return Buffer() != nullptr; }

void HttpContent::Dispose() { Dispose(true); }

bool HttpContent::IsDisposed() const {
    std::lock_guard lock(mutex_);
    return disposed_;
}

// The state is swapped out under the lock and released after the lock is dropped, so no stream's
// Dispose runs while mutex_ is held. A second call stops at the flag. With disposing false, only
// the flag is set and the references are dropped.
void HttpContent::Dispose(bool disposing) {
    std::optional<Task<std::shared_ptr<Stream>>> readStream;
    std::shared_ptr<MemoryStream> buffer;
    {
        std::lock_guard lock(mutex_);
        if (disposed_) return;
        disposed_ = true;
        readStream.swap(readStream_);
        buffer.swap(buffer_);
    }
    if (!disposing) return;
    // Only a read stream that has already been produced is disposed; a pending or failed task is
    // dropped without waiting for it.
    if (readStream && readStream->IsCompletedSuccessfully()) {
        if (auto stream = readStream->Get()) stream->Dispose();
    }
    if (buffer) buffer->Dispose();
}

void HttpContent::ThrowIfDisposed() const {
    if (IsDisposed()) throw ObjectDisposedException("HttpContent");
}

std::shared_ptr<MemoryStream> HttpContent::Buffer() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

}  // namespace Platform::Http

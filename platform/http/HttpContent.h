#pragma once

#include "platform/http/HttpHeaders.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Stream.h"
#include "platform/runtime/Task.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Runtime {
class MemoryStream;
}

namespace Platform::Http {

// The body of a request or response with its own headers (Content-Type, Content-Length,
// Content-Encoding and the other content headers). Derived classes say how the body is
// written out (SerializeToStreamAsync), read (CreateContentReadStreamAsync), measured
// (TryComputeLength) and released (Dispose(bool)).
//
// C++ cannot call a derived class's Dispose(bool) from the base destructor: a class that
// overrides it calls Dispose() in its own destructor.
class HttpContent {
public:
    virtual ~HttpContent();
    HttpContent(const HttpContent&) = delete;
    HttpContent& operator=(const HttpContent&) = delete;

    HttpHeaders& Headers() { return headers_; }
    const HttpHeaders& Headers() const { return headers_; }

    // The Content-Length header when it holds a number, else the length the content can
    // compute, else none.
    std::optional<int64_t> ContentLength();

    // The stream to read the body from; every call returns the same stream.
    Runtime::Task<std::shared_ptr<Runtime::Stream>> ReadAsStreamAsync(Runtime::CancellationToken token = {});
    // Writes the body to the target, which must outlive the returned task.
    Runtime::Task<void> CopyToAsync(Runtime::Stream& target, Runtime::CancellationToken token = {});
    // Reads the whole body into memory once; later reads and copies are served from there.
    // HttpRequestException when the body is larger than maxBufferSize.
    Runtime::Task<void> LoadIntoBufferAsync(int64_t maxBufferSize = INT32_MAX, Runtime::CancellationToken token = {});
    Runtime::Task<std::vector<uint8_t>> ReadAsByteArrayAsync(Runtime::CancellationToken token = {});
    Runtime::Task<std::string> ReadAsStringAsync(Runtime::CancellationToken token = {});

    bool IsBuffered() const;

    // Runs Dispose(true); every call does, so an override decides itself what may run twice.
    void Dispose();
    bool IsDisposed() const;

protected:
    HttpContent();

    // Writes the body to the target.
    virtual Runtime::Task<void> SerializeToStreamAsync(Runtime::Stream& target, Runtime::CancellationToken token) = 0;
    // The stream ReadAsStreamAsync hands out (once). By default the body is buffered in memory.
    virtual Runtime::Task<std::shared_ptr<Runtime::Stream>> CreateContentReadStreamAsync(Runtime::CancellationToken token);
    // The body's length when the content knows it without reading it.
    virtual bool TryComputeLength(int64_t& length) = 0;
    // Releases the read stream and the buffer. Overrides release their own resources and then
    // call this.
    virtual void Dispose(bool disposing);

    void ThrowIfDisposed() const;

private:
    std::shared_ptr<Runtime::MemoryStream> Buffer() const;

    HttpHeaders headers_{HttpHeaderKind::Content};
    mutable std::mutex mutex_;
    std::shared_ptr<Runtime::MemoryStream> buffer_;
    std::optional<Runtime::Task<std::shared_ptr<Runtime::Stream>>> readStream_;
    bool disposed_ = false;
};

}  // namespace Platform::Http

#pragma once

#include "platform/runtime/Stream.h"

#include <memory>

namespace Platform::Http {

class HttpBodyReader;

// The body of a response of the socket handler, read while it arrives. Reads are served at
// once from what has been received and wait only when nothing has; the token of ReadAsync
// cancels such a wait. Disposing it before the end of the body closes the connection.
class HttpResponseStream : public Runtime::Stream {
public:
    explicit HttpResponseStream(std::shared_ptr<HttpBodyReader> reader);
    ~HttpResponseStream() override;

    bool CanRead() const override { return !IsDisposed(); }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return false; }

    int Read(uint8_t* buffer, int count) override;
    Runtime::Task<int> ReadAsync(uint8_t* buffer, int count, Runtime::CancellationToken token) override;
    void Dispose() override;

protected:
    std::string ObjectName() const override { return "HttpResponseStream"; }

private:
    std::shared_ptr<HttpBodyReader> reader_;
};

}  // namespace Platform::Http

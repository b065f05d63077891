#pragma once

#include "platform/http/HttpContent.h"

#include <atomic>

namespace Platform::Http {

// Content over a stream of the program, handed out directly as the read stream (no buffering).
// A seekable stream is read from the position it had at construction, on every copy; a stream
// that cannot seek can be copied out once.
class StreamContent : public HttpContent {
public:
    static constexpr int DefaultBufferSize = 81920;

    // MissingArgumentException for a null stream, ArgumentOutOfRangeException for a buffer size
    // of 0 or less.
    explicit StreamContent(std::shared_ptr<Runtime::Stream> content, int bufferSize = DefaultBufferSize);
    ~StreamContent() override;

    using HttpContent::Dispose;

    const std::shared_ptr<Runtime::Stream>& ContentStream() const { return content_; }

protected:
    Runtime::Task<void> SerializeToStreamAsync(Runtime::Stream& target, Runtime::CancellationToken token) override;
    Runtime::Task<std::shared_ptr<Runtime::Stream>> CreateContentReadStreamAsync(Runtime::CancellationToken token) override;
    bool TryComputeLength(int64_t& length) override;
    void Dispose(bool disposing) override;

private:
    std::shared_ptr<Runtime::Stream> content_;
    int bufferSize_;
    int64_t startPosition_ = 0;
    std::atomic<bool> copied_{false};
};

}  // namespace Platform::Http

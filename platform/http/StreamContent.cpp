/*
 * Wraps a program stream as HTTP content. The constructor records a seekable stream's start
 * position, and each copy after the first rewinds to it. The same stream is returned as the read
 * stream and disposed with the content.
 */
#include "platform/http/StreamContent.h"

#include "platform/runtime/Async.h"
#include "platform/runtime/Exception.h"

#include <vector>

namespace Platform::Http {

using namespace Platform::Runtime;

StreamContent::StreamContent(std::shared_ptr<Stream> content, int bufferSize)
    : content_(std::move(content)), bufferSize_(bufferSize) {
    if (!content_) throw MissingArgumentException("content");
    if (bufferSize_ <= 0) throw ArgumentOutOfRangeException("Buffer size must be >0", "bufferSize");
    if (content_->CanSeek()) startPosition_ = content_->Position();
}

StreamContent::~StreamContent() { Dispose(); }

Task<void> StreamContent::SerializeToStreamAsync(Stream& target, CancellationToken token) {
    try {
        ThrowIfDisposed();
        // The first copy only sets copied_. A repeat needs seeking: a stream built at position 30
        // is set back to 30 before each later copy.
        if (copied_.exchange(true)) {
            if (!content_->CanSeek())
                throw InvalidOperationException("The stream was already consumed. It cannot be read again.");
            content_->SetPosition(startPosition_);
        }
    } catch (...) {
        return Task<void>::FromException(std::current_exception());
    }
    auto source = content_;
    int bufferSize = bufferSize_;
    // target is captured by reference and must outlive the returned task. The loop blocks on each
    // read and stops at the first read of zero or less.
    return Async::Run([source, &target, bufferSize, token] {
        std::vector<uint8_t> buffer(static_cast<std::size_t>(bufferSize));
        for (;;) {
            int read = source->ReadAsync(buffer.data(), bufferSize, token).Get();
            if (read <= 0) return;
            target.Write(buffer.data(), read);
        }
    });
}

Task<std::shared_ptr<Stream>> StreamContent::CreateContentReadStreamAsync(CancellationToken) {
    return Task<std::shared_ptr<Stream>>::FromResult(std::shared_ptr<Stream>(content_));
}

bool StreamContent::TryComputeLength(int64_t& length) {
    if (!content_->CanSeek()) {
        length = 0;
        return false;
    }
    // Counts from the start position, not from 0: a stream of length 100 made at position 30
    // reports 70.
    length = content_->Length() - startPosition_;
    return true;
}

void StreamContent::Dispose(bool disposing) {
    if (disposing) content_->Dispose();
    HttpContent::Dispose(disposing);
}

}  // namespace Platform::Http

/*
 * Serves an in-memory byte vector as HTTP content. Serializing writes it to the target in one
 * call, reading wraps a MemoryStream around it, and its length is always known.
 */
#include "platform/http/ByteArrayContent.h"

#include "platform/runtime/MemoryStream.h"

namespace Platform::Http {

using namespace Platform::Runtime;

ByteArrayContent::ByteArrayContent(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

ByteArrayContent::ByteArrayContent(const std::string& text) : bytes_(text.begin(), text.end()) {}

Task<void> ByteArrayContent::SerializeToStreamAsync(Stream& target, CancellationToken token) {
    try {
        ThrowIfDisposed();
        token.ThrowIfCancellationRequested();
        if (!bytes_.empty()) target.Write(bytes_.data(), static_cast<int>(bytes_.size()));
        return Task<void>::CompletedTask();
    } catch (...) {
        return Task<void>::FromException(std::current_exception());
    }
}

Task<std::shared_ptr<Stream>> ByteArrayContent::CreateContentReadStreamAsync(CancellationToken) {
    return Task<std::shared_ptr<Stream>>::FromResult(std::shared_ptr<Stream>(std::make_shared<MemoryStream>(bytes_)));
}

bool ByteArrayContent::TryComputeLength(int64_t& length) {
    length = static_cast<int64_t>(bytes_.size());
    return true;
}

}  // namespace Platform::Http

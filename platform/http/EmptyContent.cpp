/*
 * Content of zero bytes. Serializing writes nothing and completes at once, reading gives an empty
 * MemoryStream, and the length is always zero.
 */
#include "platform/http/EmptyContent.h"

#include "platform/runtime/MemoryStream.h"

namespace Platform::Http {

using namespace Platform::Runtime;

Task<void> EmptyContent::SerializeToStreamAsync(Stream&, CancellationToken) { return Task<void>::CompletedTask(); }

Task<std::shared_ptr<Stream>> EmptyContent::CreateContentReadStreamAsync(CancellationToken) {
    return Task<std::shared_ptr<Stream>>::FromResult(std::shared_ptr<Stream>(std::make_shared<MemoryStream>()));
}

bool EmptyContent::TryComputeLength(int64_t& length) {
    length = 0;
    return true;
}

}  // namespace Platform::Http

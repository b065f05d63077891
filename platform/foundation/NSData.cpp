/*
 * Factory functions that build shared NSData objects holding copies of bytes.
 */
#include "platform/foundation/NSData.h"

namespace Platform::Foundation {

std::shared_ptr<NSData> NSData::data() { return std::make_shared<NSData>(); }

std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, std::size_t length) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    // With zero length the pointer is never read, so bytes may then be null.
    return std::make_shared<NSData>(length == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(first, first + length));
}

std::shared_ptr<NSData> NSData::dataWithString(std::string_view text) { return dataWithBytes(text.data(), text.size()); }

}  // namespace Platform::Foundation

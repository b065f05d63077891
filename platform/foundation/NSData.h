#pragma once

#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Foundation {

// Immutable bytes. The bytes live in the object itself: dataWithBytes copies them in once,
// and nothing later copies them again (readers look at bytes()).
class NSData : public NSObject {
public:
    NSData() = default;
    explicit NSData(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    static std::shared_ptr<NSData> data();
    static std::shared_ptr<NSData> dataWithBytes(const void* bytes, std::size_t length);
    static std::shared_ptr<NSData> dataWithString(std::string_view text);

    const uint8_t* bytes() const { return bytes_.data(); }
    std::size_t length() const { return bytes_.size(); }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
    bool isEqualToData(const NSData& other) const { return bytes_ == other.bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace Platform::Foundation

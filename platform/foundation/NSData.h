#pragma once

#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Foundation {

// Immutable bytes. dataWithBytes copies them in once, and nothing later copies them again
// (readers look at bytes()); bytes handed over with a deallocator are not copied at all.
class NSData : public NSObject {
public:
    // Takes back bytes handed over without a copy, once, when the object ends.
    using Deallocator = std::function<void(void* bytes, std::size_t length)>;

    NSData() = default;
    explicit NSData(std::vector<uint8_t> bytes) : owned_(std::move(bytes)), bytes_(owned_.data()), length_(owned_.size()) {}
    // initWithBytesNoCopy:length:deallocator: the object reads the bytes where they are, and the
    // deallocator gets them back when it ends (on the thread that lets go of it last).
    NSData(void* bytes, std::size_t length, Deallocator deallocator)
        : bytes_(static_cast<const uint8_t*>(bytes)), length_(length), deallocator_(std::move(deallocator)) {}
    ~NSData() override {
        if (deallocator_) deallocator_(const_cast<uint8_t*>(bytes_), length_);
    }

    static std::shared_ptr<NSData> data();
    static std::shared_ptr<NSData> dataWithBytes(const void* bytes, std::size_t length);
    static std::shared_ptr<NSData> dataWithString(std::string_view text);

    const uint8_t* bytes() const { return bytes_; }
    std::size_t length() const { return length_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_), length_}; }
    bool isEqualToData(const NSData& other) const { return view() == other.view(); }

private:
    std::vector<uint8_t> owned_;
    const uint8_t* bytes_ = nullptr;  // owned_'s, or handed over
    std::size_t length_ = 0;
    Deallocator deallocator_;
};

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

namespace Platform::Foundation {

// Text as an object, for the places that hold values of several kinds (dictionaries, arrays).
// Elsewhere the layer passes text as std::string.
class NSString : public NSObject {
public:
    explicit NSString(std::string text) : text_(std::move(text)) {}
    static std::shared_ptr<NSString> stringWithString(std::string text);

    const std::string& string() const { return text_; }
    const char* UTF8String() const { return text_.c_str(); }
    bool isEqualToString(const std::string& other) const { return text_ == other; }

private:
    std::string text_;
};

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {

// A URL as written (RFC 3986 URI or relative reference); the text is kept as given.
class NSURL : public NSObject {
public:
    // nullptr when the text is empty or not a well-formed URI reference (blanks, bad
    // percent-escapes, characters that must be encoded).
    static std::shared_ptr<NSURL> URLWithString(const std::string& text);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;  // "" when relative
    std::string host() const;    // "" when there is none
    std::optional<int> port() const;
    std::string path() const;    // percent-decoded
    std::string query() const;   // as written, without "?"

    explicit NSURL(std::string text) : text_(std::move(text)) {}

private:
    std::string text_;
};

}  // namespace Platform::Foundation

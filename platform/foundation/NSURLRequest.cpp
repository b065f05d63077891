/*
 * Creates a request from a URL and looks up its header fields by name, ignoring case.
 */
#include "platform/foundation/NSURLRequest.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Text.h"

namespace Platform::Foundation {

NSURLRequest::NSURLRequest(std::shared_ptr<NSURL> url) : url_(std::move(url)) {}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return std::make_shared<NSURLRequest>(std::move(url));
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
    // A request with no header dictionary at all answers none for every field.
    if (!headers_) return std::nullopt;
    for (const auto& [name, value] : *headers_) {
        // "content-type" matches a field set as "Content-Type".
        if (!Runtime::Text::EqualsIgnoringCase(name, field)) continue;
        // A matching entry whose value is not an NSString is skipped, and the search goes on to
        // the next entry.
        if (auto text = std::dynamic_pointer_cast<NSString>(value)) return text->string();
    }
    return std::nullopt;
}

}  // namespace Platform::Foundation

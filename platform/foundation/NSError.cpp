/*
 * Holds an error's domain, code and detail map, and derives readable texts from them.
 * localizedDescription and localizedFailureReason read string details through stringForKey, which
 * treats a missing key and a non-string value alike as empty. description builds a one-line dump
 * that nests each underlying error's own description recursively.
 */
#include "platform/foundation/NSError.h"

namespace Platform::Foundation {

NSError::NSError(std::string domain, int64_t code, UserInfo userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::shared_ptr<NSError> NSError::errorWithDomain(std::string domain, int64_t code, UserInfo userInfo) {
    return std::make_shared<NSError>(std::move(domain), code, std::move(userInfo));
}

std::string NSError::stringForKey(const std::string& key) const {
    auto found = userInfo_.find(key);
    if (found == userInfo_.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

std::string NSError::localizedDescription() const {
    // An empty description string counts as absent and falls back to the generic text: domain
    // NSPOSIXErrorDomain with code 2 gives "The operation couldn’t be completed.
    // (NSPOSIXErrorDomain error 2.)".
    if (auto text = stringForKey(NSLocalizedDescriptionKey); !text.empty()) return text;
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string NSError::localizedFailureReason() const { return stringForKey(NSLocalizedFailureReasonErrorKey); }

std::shared_ptr<NSError> NSError::underlyingError() const {
    auto found = userInfo_.find(NSUnderlyingErrorKey);
    if (found == userInfo_.end()) return nullptr;
    const auto* error = std::get_if<std::shared_ptr<NSError>>(&found->second);
    return error ? *error : nullptr;
}

std::string NSError::description() const {
    std::string text = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" +
                       localizedDescription() + "\"";
    if (userInfo_.empty()) return text;
    text += " UserInfo={";
    bool first = true;
    // userInfo is a std::map, so details come out sorted by key, not in insertion order.
    for (const auto& [key, value] : userInfo_) {
        if (!first) text += ", ";
        first = false;
        text += key + "=";
        if (const auto* s = std::get_if<std::string>(&value)) {
            text += *s;
        } else if (const auto* n = std::get_if<int64_t>(&value)) {
            text += std::to_string(*n);
        } else if (const auto& e = std::get<std::shared_ptr<NSError>>(value)) {
            text += e->description();
        }
    }
    return text + "}";
}

}  // namespace Platform::Foundation

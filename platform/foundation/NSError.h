#pragma once

#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace Platform::Foundation {

class NSError;

// Error domains.
inline const std::string NSURLErrorDomain = "NSURLErrorDomain";
inline const std::string NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline const std::string NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline const std::string NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

// User-info keys.
inline const std::string NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline const std::string NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline const std::string NSUnderlyingErrorKey = "NSUnderlyingError";
inline const std::string NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// An error as the platform reports it: a domain, a code within it and a dictionary of details.
class NSError : public NSObject {
public:
    using UserInfoValue = std::variant<std::string, int64_t, std::shared_ptr<NSError>>;
    using UserInfo = std::map<std::string, UserInfoValue>;

    NSError(std::string domain, int64_t code, UserInfo userInfo = {});
    static std::shared_ptr<NSError> errorWithDomain(std::string domain, int64_t code, UserInfo userInfo = {});

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }

    // The text under NSLocalizedDescriptionKey; otherwise the platform's generic text
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    // The text under NSLocalizedFailureReasonErrorKey, or "".
    std::string localizedFailureReason() const;
    // The error under NSUnderlyingErrorKey, or nullptr.
    std::shared_ptr<NSError> underlyingError() const;
    // A string value of userInfo, or "" when the key is missing or holds no string.
    std::string stringForKey(const std::string& key) const;

    // "Error Domain=<domain> Code=<code> "<localizedDescription>"", followed by
    // " UserInfo={key=value, ...}" when there are details.
    std::string description() const;

private:
    std::string domain_;
    int64_t code_;
    UserInfo userInfo_;
};

}  // namespace Platform::Foundation

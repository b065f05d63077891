#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {

class NSData;
class NSDictionary;
class NSInputStream;
class NSURL;

enum NSURLRequestCachePolicy : unsigned long {
    NSURLRequestUseProtocolCachePolicy = 0,
    NSURLRequestReloadIgnoringLocalCacheData = 1,
    NSURLRequestReturnCacheDataElseLoad = 2,
    NSURLRequestReturnCacheDataDontLoad = 3,
};

// What to load: a URL, a method, header fields and an optional body (bytes, or a stream that
// the session reads as it sends). Immutable; NSMutableURLRequest adds the setters and makes
// mutable copies.
class NSURLRequest : public NSObject {
public:
    NSURLRequest() = default;
    explicit NSURLRequest(std::shared_ptr<NSURL> url);
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url);

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    const std::string& HTTPMethod() const { return method_; }
    // The header fields as set (NSString values), or nullptr when none were set.
    const std::shared_ptr<NSDictionary>& allHTTPHeaderFields() const { return headers_; }
    // The value of a header field, its name compared ignoring case; none when absent.
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    const std::shared_ptr<NSData>& HTTPBody() const { return body_; }
    const std::shared_ptr<NSInputStream>& HTTPBodyStream() const { return bodyStream_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    bool allowsCellularAccess() const { return allowsCellularAccess_; }

protected:
    std::shared_ptr<NSURL> url_;
    std::string method_ = "GET";
    std::shared_ptr<NSDictionary> headers_;
    std::shared_ptr<NSData> body_;
    std::shared_ptr<NSInputStream> bodyStream_;
    NSURLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    bool allowsCellularAccess_ = true;
};

}  // namespace Platform::Foundation

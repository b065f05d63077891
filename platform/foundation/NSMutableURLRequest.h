#pragma once

#include "platform/foundation/NSURLRequest.h"

#include <memory>
#include <string>

namespace Platform::Foundation {

// A request whose parts can be set. Setting a body drops a body stream and the reverse, as
// a request carries one or the other.
class NSMutableURLRequest : public NSURLRequest {
public:
    using NSURLRequest::NSURLRequest;
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    // A mutable copy of a request; the body stream, when there is one, is the same object.
    static std::shared_ptr<NSMutableURLRequest> requestWithRequest(const NSURLRequest& request);

    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    // Replaces every header field with the dictionary's entries (NSString values).
    void setAllHTTPHeaderFields(std::shared_ptr<NSDictionary> fields);
    // Sets one field, replacing a field of the same name in any case; none removes it.
    void setValue(const std::optional<std::string>& value, const std::string& field);
    void setHTTPBody(std::shared_ptr<NSData> body);
    void setHTTPBodyStream(std::shared_ptr<NSInputStream> stream);
    void setCachePolicy(NSURLRequestCachePolicy policy) { cachePolicy_ = policy; }
    void setAllowsCellularAccess(bool allows) { allowsCellularAccess_ = allows; }
};

}  // namespace Platform::Foundation

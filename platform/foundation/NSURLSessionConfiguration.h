#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURLRequest.h"

#include <memory>

namespace Platform::Foundation {

class NSDictionary;
class NSHTTPCookieStorage;
class NSURLCache;

// How a session loads: its limits, cache, cookie store and proxies. A session keeps a copy
// made when it is created; copies share the cache and the cookie store objects.
class NSURLSessionConfiguration : public NSObject {
public:
    // Nothing kept beyond the session: a new in-memory cookie store and URL cache of its own.
    static std::shared_ptr<NSURLSessionConfiguration> ephemeralSessionConfiguration();

    std::shared_ptr<NSURLSessionConfiguration> copy() const;

    // The longest silence, in seconds, between bytes of a task (connecting included); 60.
    double timeoutIntervalForRequest() const { return timeoutIntervalForRequest_; }
    void setTimeoutIntervalForRequest(double seconds) { timeoutIntervalForRequest_ = seconds; }
    // The longest a whole task may take, in seconds; 7 days.
    double timeoutIntervalForResource() const { return timeoutIntervalForResource_; }
    void setTimeoutIntervalForResource(double seconds) { timeoutIntervalForResource_ = seconds; }
    NSURLRequestCachePolicy requestCachePolicy() const { return requestCachePolicy_; }
    void setRequestCachePolicy(NSURLRequestCachePolicy policy) { requestCachePolicy_ = policy; }
    // none: the delegate is never asked to cache.
    const std::shared_ptr<NSURLCache>& URLCache() const { return urlCache_; }
    void setURLCache(std::shared_ptr<NSURLCache> cache) { urlCache_ = std::move(cache); }
    // none: cookies are neither sent nor kept.
    const std::shared_ptr<NSHTTPCookieStorage>& HTTPCookieStorage() const { return cookieStorage_; }
    void setHTTPCookieStorage(std::shared_ptr<NSHTTPCookieStorage> storage) { cookieStorage_ = std::move(storage); }
    bool allowsCellularAccess() const { return allowsCellularAccess_; }
    void setAllowsCellularAccess(bool allows) { allowsCellularAccess_ = allows; }
    // none: the system's proxy settings; an empty dictionary: no proxy.
    const std::shared_ptr<NSDictionary>& connectionProxyDictionary() const { return proxyDictionary_; }
    void setConnectionProxyDictionary(std::shared_ptr<NSDictionary> dictionary) { proxyDictionary_ = std::move(dictionary); }

    NSURLSessionConfiguration() = default;

private:
    double timeoutIntervalForRequest_ = 60;
    double timeoutIntervalForResource_ = 7 * 24 * 3600;
    NSURLRequestCachePolicy requestCachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    std::shared_ptr<NSURLCache> urlCache_;
    std::shared_ptr<NSHTTPCookieStorage> cookieStorage_;
    bool allowsCellularAccess_ = true;
    std::shared_ptr<NSDictionary> proxyDictionary_;
};

}  // namespace Platform::Foundation

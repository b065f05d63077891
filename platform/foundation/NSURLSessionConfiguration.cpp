/*
 * Makes configurations and copies them. An ephemeral configuration gets cookie storage and a cache
 * of its own, not shared with other configurations. A copy shares the cache and cookie storage of
 * its source but gets a dictionary of its own for proxy settings.
 */
#include "platform/foundation/NSURLSessionConfiguration.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSURLCache.h"

namespace Platform::Foundation {

std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::ephemeralSessionConfiguration() {
    auto configuration = std::make_shared<NSURLSessionConfiguration>();
    configuration->cookieStorage_ = std::make_shared<NSHTTPCookieStorage>();
    // Each ephemeral configuration creates its own cache object with these arguments.
    configuration->urlCache_ = std::make_shared<NSURLCache>(4 * 1024 * 1024, 0);
    return configuration;
}

std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::copy() const {
    auto copy = std::make_shared<NSURLSessionConfiguration>();
    copy->timeoutIntervalForRequest_ = timeoutIntervalForRequest_;
    copy->timeoutIntervalForResource_ = timeoutIntervalForResource_;
    copy->requestCachePolicy_ = requestCachePolicy_;
    // Shared by pointer, so sessions made from copies of one configuration use the same cache and
    // cookie store.
    copy->urlCache_ = urlCache_;
    copy->cookieStorage_ = cookieStorage_;
    copy->allowsCellularAccess_ = allowsCellularAccess_;
    // The proxy settings are copied into a new dictionary, so changing the copy's settings leaves
    // its source unchanged.
    if (proxyDictionary_) copy->proxyDictionary_ = NSDictionary::dictionaryWithDictionary(*proxyDictionary_);
    return copy;
}

}  // namespace Platform::Foundation

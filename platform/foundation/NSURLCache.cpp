/*
 * An in-memory cache mapping absolute URL text to responses. usage_ sums the data lengths of the
 * stored responses and is checked against memoryCapacity_ on each store; diskCapacity_ is only
 * reported. Every read or write of the map and usage_ holds mutex_.
 */
#include "platform/foundation/NSURLCache.h"

#include "platform/foundation/NSCachedURLResponse.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"

namespace Platform::Foundation {

namespace {
// A missing request or URL gives the key "". Store rejects that key, so lookups under it find
// nothing.
std::string Key(const std::shared_ptr<NSURLRequest>& request) {
    return request && request->URL() ? request->URL()->absoluteString() : std::string();
}

// Only body bytes count toward usage; a response without data counts as 0.
std::size_t Size(const std::shared_ptr<NSCachedURLResponse>& response) {
    return response && response->data() ? response->data()->length() : 0;
}
}  // namespace

NSURLCache::NSURLCache(std::size_t memoryCapacity, std::size_t diskCapacity)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {}

std::size_t NSURLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

void NSURLCache::storeCachedResponse(const std::shared_ptr<NSCachedURLResponse>& response,
                                     const std::shared_ptr<NSURLRequest>& request) {
    std::string key = Key(request);
    if (!response || key.empty() || response->storagePolicy() == NSURLCacheStorageNotAllowed) return;
    std::lock_guard lock(mutex_);
    auto found = responses_.find(key);
    std::size_t freed = found == responses_.end() ? 0 : Size(found->second);
    // The old entry's size is subtracted first. With capacity 100, usage 90 of which 60 sits under
    // this key, a 70-byte response gives 90 - 60 + 70 = 100 and fits. When it does not fit, the
    // old entry stays.
    if (usage_ - freed + Size(response) > memoryCapacity_) return;
    usage_ = usage_ - freed + Size(response);
    responses_[key] = response;
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequest(const std::shared_ptr<NSURLRequest>& request) const {
    std::lock_guard lock(mutex_);
    auto found = responses_.find(Key(request));
    return found == responses_.end() ? nullptr : found->second;
}

void NSURLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    // Usage returns to zero together with the map, keeping it equal to the sum of the stored
    // sizes.
    responses_.clear();
    usage_ = 0;
}

}  // namespace Platform::Foundation

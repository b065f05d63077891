#pragma once

#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Platform::Foundation {

class NSCachedURLResponse;
class NSURLRequest;

// An in-memory store of responses by request URL. Sessions offer it the responses their
// delegate agrees to cache; they never answer a request from it. Thread-safe.
class NSURLCache : public NSObject {
public:
    NSURLCache(std::size_t memoryCapacity, std::size_t diskCapacity);

    std::size_t memoryCapacity() const { return memoryCapacity_; }
    std::size_t diskCapacity() const { return diskCapacity_; }
    std::size_t currentMemoryUsage() const;

    // Stores (replaces) the response for the request's URL; one that does not fit in the
    // memory capacity, or whose policy forbids storing, is not kept.
    void storeCachedResponse(const std::shared_ptr<NSCachedURLResponse>& response,
                             const std::shared_ptr<NSURLRequest>& request);
    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const std::shared_ptr<NSURLRequest>& request) const;
    void removeAllCachedResponses();

private:
    const std::size_t memoryCapacity_;
    const std::size_t diskCapacity_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<NSCachedURLResponse>> responses_;  // guarded by mutex_
    std::size_t usage_ = 0;                                                  // guarded by mutex_
};

}  // namespace Platform::Foundation

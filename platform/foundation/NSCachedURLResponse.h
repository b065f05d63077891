/*
 * Holds a cached response, its full body and the storage policy it may be kept under, all fixed at
 * construction and read back through const accessors.
 */
#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>

namespace Platform::Foundation {

class NSData;
class NSURLResponse;

// Explicit values 0 to 2; a response built without a policy is allowed to be stored.
enum NSURLCacheStoragePolicy : unsigned long {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

// A response with its whole body, as a URL cache keeps it.
class NSCachedURLResponse : public NSObject {
public:
    NSCachedURLResponse(std::shared_ptr<NSURLResponse> response, std::shared_ptr<NSData> data,
                        NSURLCacheStoragePolicy storagePolicy = NSURLCacheStorageAllowed)
        : response_(std::move(response)), data_(std::move(data)), storagePolicy_(storagePolicy) {}

    const std::shared_ptr<NSURLResponse>& response() const { return response_; }
    const std::shared_ptr<NSData>& data() const { return data_; }
    NSURLCacheStoragePolicy storagePolicy() const { return storagePolicy_; }

private:
    std::shared_ptr<NSURLResponse> response_;
    std::shared_ptr<NSData> data_;
    NSURLCacheStoragePolicy storagePolicy_;
};

}  // namespace Platform::Foundation

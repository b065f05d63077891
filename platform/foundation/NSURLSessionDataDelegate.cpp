/*
 * Gives the data delegate's base behaviour, which a subclass overrides one method at a time. The
 * two asking methods answer at once through their completion handlers, and the data method takes
 * each chunk and drops it.
 */
#include "platform/foundation/NSURLSessionDataDelegate.h"

namespace Platform::Foundation {

// The platform's default answers.

void NSURLSessionDataDelegate::didReceiveResponse(const std::shared_ptr<NSURLSession>&,
                                                  const std::shared_ptr<NSURLSessionDataTask>&,
                                                  const std::shared_ptr<NSURLResponse>&,
                                                  NSURLSessionResponseCompletion completionHandler) {
    // Answered before returning, so the task goes straight on to its body; a subclass may keep the
    // handler and answer later instead.
    completionHandler(NSURLSessionResponseAllow);
}

void NSURLSessionDataDelegate::didReceiveData(const std::shared_ptr<NSURLSession>&,
                                              const std::shared_ptr<NSURLSessionDataTask>&,
                                              const std::shared_ptr<NSData>&) {}

void NSURLSessionDataDelegate::willCacheResponse(const std::shared_ptr<NSURLSession>&,
                                                 const std::shared_ptr<NSURLSessionDataTask>&,
                                                 const std::shared_ptr<NSCachedURLResponse>& proposedResponse,
                                                 NSURLSessionCacheCompletion completionHandler) {
    // Storing exactly the proposed entry; an override may answer another entry or none to store
    // nothing.
    completionHandler(proposedResponse);
}

}  // namespace Platform::Foundation

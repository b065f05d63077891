#pragma once

#include "platform/foundation/CompletionHandler.h"
#include "platform/foundation/NSURLSessionTaskDelegate.h"

#include <memory>

namespace Platform::Foundation {

class NSCachedURLResponse;
class NSData;
class NSURLResponse;
class NSURLSessionDataTask;

enum NSURLSessionResponseDisposition : long {
    NSURLSessionResponseCancel = 0,
    NSURLSessionResponseAllow = 1,
    NSURLSessionResponseBecomeDownload = 2,  // not offered by this layer: taken as cancel
    NSURLSessionResponseBecomeStream = 3,    // not offered by this layer: taken as cancel
};

using NSURLSessionResponseCompletion = CompletionHandler<NSURLSessionResponseDisposition>;
using NSURLSessionCacheCompletion = CompletionHandler<std::shared_ptr<NSCachedURLResponse>>;

// What a session tells and asks about data tasks. The base allows every response, ignores
// data and caches what is proposed.
class NSURLSessionDataDelegate : public NSURLSessionTaskDelegate {
public:
    // No data arrives before the answer; cancel ends the task with the cancelled error.
    virtual void didReceiveResponse(const std::shared_ptr<NSURLSession>& session,
                                    const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                    const std::shared_ptr<NSURLResponse>& response,
                                    NSURLSessionResponseCompletion completionHandler);
    // One received chunk, in order.
    virtual void didReceiveData(const std::shared_ptr<NSURLSession>& session,
                                const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                const std::shared_ptr<NSData>& data);
    // Asked once the body has arrived, for a cacheable response when the session has a URL
    // cache: answer what to store, or none.
    virtual void willCacheResponse(const std::shared_ptr<NSURLSession>& session,
                                   const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                   const std::shared_ptr<NSCachedURLResponse>& proposedResponse,
                                   NSURLSessionCacheCompletion completionHandler);
};

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/CompletionHandler.h"
#include "platform/foundation/NSURLSessionDelegate.h"

#include <memory>

namespace Platform::Foundation {

class NSHTTPURLResponse;
class NSURLAuthenticationChallenge;
class NSURLCredential;
class NSURLRequest;
class NSURLSessionTask;

enum NSURLSessionAuthChallengeDisposition : long {
    NSURLSessionAuthChallengeUseCredential = 0,
    NSURLSessionAuthChallengePerformDefaultHandling = 1,
    NSURLSessionAuthChallengeCancelAuthenticationChallenge = 2,
    NSURLSessionAuthChallengeRejectProtectionSpace = 3,
};

using NSURLSessionRedirectCompletion = CompletionHandler<std::shared_ptr<NSURLRequest>>;
using NSURLSessionChallengeCompletion =
    CompletionHandler<NSURLSessionAuthChallengeDisposition, std::shared_ptr<NSURLCredential>>;

// What a session asks and tells about each task. The base's answers are the platform's
// defaults: follow every redirect, handle every challenge the default way.
class NSURLSessionTaskDelegate : public NSURLSessionDelegate {
public:
    // The task's last call: error is none on success.
    virtual void didCompleteWithError(const std::shared_ptr<NSURLSession>& session,
                                      const std::shared_ptr<NSURLSessionTask>& task,
                                      const std::shared_ptr<NSError>& error);
    // Answer the request to follow (as proposed or changed), or none to stop: the redirect
    // response then becomes the task's response.
    virtual void willPerformHTTPRedirection(const std::shared_ptr<NSURLSession>& session,
                                            const std::shared_ptr<NSURLSessionTask>& task,
                                            const std::shared_ptr<NSHTTPURLResponse>& response,
                                            const std::shared_ptr<NSURLRequest>& request,
                                            NSURLSessionRedirectCompletion completionHandler);
    virtual void didReceiveChallenge(const std::shared_ptr<NSURLSession>& session,
                                     const std::shared_ptr<NSURLSessionTask>& task,
                                     const std::shared_ptr<NSURLAuthenticationChallenge>& challenge,
                                     NSURLSessionChallengeCompletion completionHandler);
};

}  // namespace Platform::Foundation

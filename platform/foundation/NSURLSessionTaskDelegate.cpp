/*
 * Gives the task delegate's base answers, each sent at once through the completion handler. A
 * subclass overrides only the methods whose answers it changes.
 */
#include "platform/foundation/NSURLSessionTaskDelegate.h"

namespace Platform::Foundation {

// The platform's default answers.

void NSURLSessionTaskDelegate::didCompleteWithError(const std::shared_ptr<NSURLSession>&,
                                                    const std::shared_ptr<NSURLSessionTask>&,
                                                    const std::shared_ptr<NSError>&) {}

void NSURLSessionTaskDelegate::willPerformHTTPRedirection(const std::shared_ptr<NSURLSession>&,
                                                          const std::shared_ptr<NSURLSessionTask>&,
                                                          const std::shared_ptr<NSHTTPURLResponse>&,
                                                          const std::shared_ptr<NSURLRequest>& request,
                                                          NSURLSessionRedirectCompletion completionHandler) {
    // Answering the proposed request unchanged, so every redirect is followed as the server asked.
    completionHandler(request);
}

void NSURLSessionTaskDelegate::didReceiveChallenge(const std::shared_ptr<NSURLSession>&,
                                                   const std::shared_ptr<NSURLSessionTask>&,
                                                   const std::shared_ptr<NSURLAuthenticationChallenge>&,
                                                   NSURLSessionChallengeCompletion completionHandler) {
    // No credential goes with default handling; the session decides what to do with the challenge.
    completionHandler(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>

namespace Platform::Foundation {

class NSURLCredential;
class NSURLProtectionSpace;
class NSURLResponse;

// A request for credentials: where they apply, what the session would use by default, how
// many answers for the same space failed before, and the response that asked (a 401 or 407;
// none for TLS challenges). Immutable.
class NSURLAuthenticationChallenge : public NSObject {
public:
    NSURLAuthenticationChallenge(std::shared_ptr<NSURLProtectionSpace> protectionSpace,
                                 std::shared_ptr<NSURLCredential> proposedCredential, long previousFailureCount,
                                 std::shared_ptr<NSURLResponse> failureResponse)
        : protectionSpace_(std::move(protectionSpace)),
          proposedCredential_(std::move(proposedCredential)),
          previousFailureCount_(previousFailureCount),
          failureResponse_(std::move(failureResponse)) {}

    const std::shared_ptr<NSURLProtectionSpace>& protectionSpace() const { return protectionSpace_; }
    const std::shared_ptr<NSURLCredential>& proposedCredential() const { return proposedCredential_; }
    long previousFailureCount() const { return previousFailureCount_; }
    const std::shared_ptr<NSURLResponse>& failureResponse() const { return failureResponse_; }

private:
    std::shared_ptr<NSURLProtectionSpace> protectionSpace_;
    std::shared_ptr<NSURLCredential> proposedCredential_;
    long previousFailureCount_;
    std::shared_ptr<NSURLResponse> failureResponse_;
};

}  // namespace Platform::Foundation

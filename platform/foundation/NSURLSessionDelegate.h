#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>

namespace Platform::Foundation {

class NSError;
class NSURLSession;

// What a session tells its delegate about itself. Every method runs on the session's
// delegate queue; the base's methods do nothing (the platform's default behaviour).
class NSURLSessionDelegate : public NSObject {
public:
    // The last call a session makes: after it the session releases its delegate.
    virtual void didBecomeInvalidWithError(const std::shared_ptr<NSURLSession>& session,
                                           const std::shared_ptr<NSError>& error);
};

}  // namespace Platform::Foundation

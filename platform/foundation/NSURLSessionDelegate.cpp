#include "platform/foundation/NSURLSessionDelegate.h"

namespace Platform::Foundation {

// The platform's default answers.

void NSURLSessionDelegate::didBecomeInvalidWithError(const std::shared_ptr<NSURLSession>&,
                                                     const std::shared_ptr<NSError>&) {}

}  // namespace Platform::Foundation

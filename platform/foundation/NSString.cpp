/*
 * A factory that wraps text in a new shared NSString.
 */
#include "platform/foundation/NSString.h"

namespace Platform::Foundation {

std::shared_ptr<NSString> NSString::stringWithString(std::string text) {
    return std::make_shared<NSString>(std::move(text));
}

}  // namespace Platform::Foundation

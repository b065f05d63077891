/*
 * Wraps an NSError in a runtime exception whose message is the error's localizedDescription.
 */
#include "platform/foundation/NSErrorException.h"

namespace Platform::Foundation {

namespace {
// Checks the error before the base-class initializer dereferences it, since base classes are built
// before a constructor body could test it.
const std::shared_ptr<NSError>& Required(const std::shared_ptr<NSError>& error) {
    if (!error) throw Runtime::MissingArgumentException("error");
    return error;
}
}  // namespace

NSErrorException::NSErrorException(std::shared_ptr<NSError> error, std::exception_ptr inner)
    : Runtime::Exception(Required(error)->localizedDescription(), std::move(inner)), error_(std::move(error)) {}

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/NSError.h"
#include "platform/runtime/Exception.h"

#include <memory>

namespace Platform::Foundation {

// The platform's native error raised as an exception. The message is the error's
// localizedDescription.
class NSErrorException : public Runtime::Exception {
public:
    // MissingArgumentException when error is null.
    explicit NSErrorException(std::shared_ptr<NSError> error, std::exception_ptr inner = nullptr);

    const std::shared_ptr<NSError>& Error() const noexcept { return error_; }
    const std::string& Domain() const noexcept { return error_->domain(); }
    int64_t Code() const noexcept { return error_->code(); }

    std::string TypeName() const override { return "NSErrorException"; }

private:
    std::shared_ptr<NSError> error_;
};

}  // namespace Platform::Foundation

#pragma once

#include "platform/runtime/Exception.h"

#include <exception>
#include <string>
#include <utility>

namespace Platform::Http {

// An error of the HTTP layer that carries the response status (0 when there was none).
class WebRequestException : public Runtime::Exception {
public:
    WebRequestException(std::string message, int status, std::exception_ptr inner = nullptr)
        : Exception(std::move(message), std::move(inner)), status_(status) {}
    int Status() const noexcept { return status_; }
    std::string TypeName() const override { return "WebRequestException"; }

private:
    int status_;
};

}  // namespace Platform::Http

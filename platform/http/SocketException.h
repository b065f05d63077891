#pragma once

#include "platform/runtime/Exception.h"

#include <exception>
#include <string>

namespace Platform::Http {

// A socket failure with the symbolic name of its error code ("ConnectionRefused", "TimedOut"...);
// SocketErrors makes them from the socket layer's error codes.
class SocketException : public Runtime::Exception {
public:
    SocketException(std::string message, std::string errorCodeName, int nativeCode = 0,
                    std::exception_ptr inner = nullptr);
    const std::string& ErrorCodeName() const noexcept { return errorCodeName_; }
    int NativeErrorCode() const noexcept { return nativeCode_; }
    std::string TypeName() const override { return "SocketException"; }

private:
    std::string errorCodeName_;
    int nativeCode_;
};

}  // namespace Platform::Http

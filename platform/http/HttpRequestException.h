#pragma once

#include "platform/runtime/Exception.h"

#include <string>

namespace Platform::Http {

// A request that failed: no connection, a failed TLS handshake, a broken or unsuccessful
// response. What went wrong underneath is the inner error.
class HttpRequestException : public Runtime::Exception {
public:
    using Exception::Exception;
    std::string TypeName() const override { return "HttpRequestException"; }
};

}  // namespace Platform::Http

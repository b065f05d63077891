#pragma once

#include "platform/runtime/Exception.h"

#include <string>

namespace Platform::Http {

// The TLS handshake failed: the server's certificate was not trusted, or the peer gave up.
class AuthenticationException : public Runtime::Exception {
public:
    using Exception::Exception;
    std::string TypeName() const override { return "AuthenticationException"; }
};

}  // namespace Platform::Http

#pragma once

#include "platform/runtime/Uri.h"

#include <string>

namespace Platform::Http {

// Where a handler keeps the cookies of its responses and finds those of its requests.
class ICookieContainer {
public:
    virtual ~ICookieContainer() = default;
    // The Cookie header value for a request to the URI; "" when no cookie applies.
    virtual std::string GetCookieHeader(const Runtime::Uri& uri) = 0;
    // Keeps the cookies of a Set-Cookie header value received from the URI (several cookies
    // joined by ",").
    virtual void SetCookies(const Runtime::Uri& uri, const std::string& setCookieHeader) = 0;
};

}  // namespace Platform::Http

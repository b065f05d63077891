#pragma once

#include "platform/http/IWebProxy.h"
#include "platform/runtime/TimeSpan.h"

#include <cstddef>
#include <memory>

namespace Platform::Http {

// The settings of a socket handler, fixed when it sends its first request.
struct HttpConnectionSettings {
    Runtime::TimeSpan ConnectTimeout = Runtime::TimeSpan::Infinite;
    bool AllowAutoRedirect = true;
    int MaxAutomaticRedirections = 50;
    Runtime::TimeSpan PooledConnectionIdleTimeout = Runtime::TimeSpan::FromMinutes(1);
    int MaxResponseHeadersLength = 64 * 1024;
    // How much of a response body is read ahead of its reader.
    std::size_t ResponseBufferSize = 1024 * 1024;
    // Requests go through Proxy when UseProxy is on and Proxy names one for their destination.
    bool UseProxy = true;
    std::shared_ptr<IWebProxy> Proxy;
};

}  // namespace Platform::Http

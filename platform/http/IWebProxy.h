#pragma once

#include "platform/http/ICredentials.h"
#include "platform/runtime/Uri.h"

#include <memory>
#include <optional>

namespace Platform::Http {

// Chooses the proxy of a request: whether a destination goes direct, and through which proxy
// otherwise, with the proxy's own credentials.
class IWebProxy {
public:
    virtual ~IWebProxy() = default;
    // None, or the destination itself, means no proxy.
    virtual std::optional<Runtime::Uri> GetProxy(const Runtime::Uri& destination) = 0;
    virtual bool IsBypassed(const Runtime::Uri& destination) = 0;
    // None when the proxy has no credentials of its own.
    virtual std::shared_ptr<ICredentials> Credentials() const = 0;
};

}  // namespace Platform::Http

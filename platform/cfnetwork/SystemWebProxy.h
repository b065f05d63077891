#pragma once

#include "platform/http/IWebProxy.h"

#include <memory>
#include <optional>
#include <string>

namespace Platform::Foundation {
class NSDictionary;
class NSURL;
}  // namespace Platform::Foundation

namespace Platform::CFNetwork {

// The system's proxy settings as the socket handler's proxy, so that it goes the way the URL
// session goes: each request reads the settings as they are then (CFNetworkCopySystemProxySettings)
// and takes the first proxy that CFNetworkCopyProxiesForURL chooses; the proxy's credentials are
// the ones the system keeps for it (ProxyEnvironment::CredentialFor).
class SystemWebProxy : public Http::IWebProxy {
public:
    // The first choice for the URL under the settings when it is an HTTP or HTTPS proxy, as
    // "http://host:port" (https goes through it in a CONNECT tunnel); "" to go direct: a direct
    // first choice, automatic configuration (whose script is not run here), no settings.
    static std::string ProxyUrlFor(const std::shared_ptr<Foundation::NSDictionary>& settings,
                                   const std::shared_ptr<Foundation::NSURL>& url);

    // The proxy, without user information; none to go direct.
    std::optional<Runtime::Uri> GetProxy(const Runtime::Uri& destination) override;
    bool IsBypassed(const Runtime::Uri& destination) override;
    // Answers with the credential the system keeps for the proxy's host and port, for any type.
    std::shared_ptr<Http::ICredentials> Credentials() const override;
};

}  // namespace Platform::CFNetwork

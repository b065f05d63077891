#pragma once

#include "platform/http/ICredentials.h"
#include "platform/runtime/Uri.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Http {

struct HttpConnectionSettings;

// The way one request of the socket handler takes through an HTTP proxy: the proxy to connect
// to, and the Proxy-Authorization that may answer its challenge. An http request goes to the
// proxy in absolute form; an https one through a CONNECT tunnel.
class HttpProxyRoute {
public:
    // The proxy for the destination, or none to go direct: proxies are off, there is no proxy,
    // the proxy bypasses the destination or names none (or the destination itself).
    // NotSupportedException for a proxy that is not a plain http one. The proxy is asked on the
    // calling thread.
    static std::optional<HttpProxyRoute> For(const HttpConnectionSettings& settings, const Runtime::Uri& destination);

    // The name or address to connect to (an IPv6 address without brackets).
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    // "host:port": how errors and pool keys name the proxy, never with its user information.
    std::string Endpoint() const { return host_ + ":" + std::to_string(port_); }

    // "Basic " and the proxy's credential for Basic authentication (user:password in base64),
    // asked of its credentials with the proxy's URI; none when it has none.
    std::optional<std::string> BasicAuthorization() const;
    // Whether Proxy-Authenticate values offer Basic among their challenges.
    static bool OffersBasic(const std::vector<std::string>& proxyAuthenticate);

private:
    HttpProxyRoute(Runtime::Uri uri, std::shared_ptr<ICredentials> credentials);

    Runtime::Uri uri_;
    std::string host_;
    int port_;
    std::shared_ptr<ICredentials> credentials_;
};

}  // namespace Platform::Http

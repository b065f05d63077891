#pragma once

#include "platform/cfnetwork/ProxySettings.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform::CFNetwork {

// The proxy settings of the process environment: http_proxy, https_proxy and no_proxy, each
// looked up in lower case first, then in upper case; an empty value counts as unset.
class ProxyEnvironment {
public:
    ProxyEnvironment() = delete;

    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    // nullopt when neither http_proxy nor https_proxy is set: the environment configures no
    // proxy then, and no_proxy alone is not looked at. Otherwise the settings, with each set
    // variable's proxy enabled when it can be used (see ParseProxy) and no_proxy as exceptions.
    static std::optional<ProxySettings> Read(const Lookup& lookup);

    // "proxy:3128", "http://proxy:3128/", "http://user:secret@[::1]:8080": an enabled server
    // (the port defaults to 80; credentials are not kept). nullopt for a text that does not
    // read as a URL, or for a proxy that is not a plain HTTP proxy (https://, socks5://...).
    static std::optional<ProxySettings::Server> ParseProxy(const std::string& text);

    // no_proxy's entries, separated by commas or white space, empty ones dropped.
    static std::vector<std::string> ParseExceptions(const std::string& text);
};

}  // namespace Platform::CFNetwork

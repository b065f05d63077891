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

    // A user name and password for a proxy.
    struct Credential {
        std::string User;
        std::string Password;
    };

    // nullopt when neither http_proxy nor https_proxy is set: the environment configures no
    // proxy then, and no_proxy alone is not looked at. Otherwise the settings, with each set
    // variable's proxy enabled when it can be used (see ParseProxy) and no_proxy as exceptions.
    static std::optional<ProxySettings> Read(const Lookup& lookup);

    // "proxy:3128", "http://proxy:3128/", "http://user:secret@[::1]:8080": an enabled server
    // (the port defaults to 80; a credential in it is not part of the settings, see CredentialFor). nullopt for a text that does not
    // read as a URL, or for a proxy that is not a plain HTTP proxy (https://, socks5://...).
    static std::optional<ProxySettings::Server> ParseProxy(const std::string& text);

    // The credential written into the URL of http_proxy or https_proxy ("http://quill:s%40cret@
    // proxy:3128" gives quill and s@cret) when that variable names the proxy at host and port:
    // what the system keeps for that proxy. The settings never carry it. nullopt when no such
    // URL has a user name. host as ParseProxy gives it, or an IPv6 address in brackets.
    static std::optional<Credential> CredentialFor(const Lookup& lookup, const std::string& host, int port);

    // no_proxy's entries, separated by commas or white space, empty ones dropped.
    static std::vector<std::string> ParseExceptions(const std::string& text);
};

}  // namespace Platform::CFNetwork

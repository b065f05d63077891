#pragma once

#include <string>
#include <vector>

namespace Platform::CFNetwork {

// Whether a host goes direct because an exception pattern names it. The patterns combine what
// no_proxy, the desktop's ignore-hosts and the platform's exceptions list accept:
//   "*"                                every host
//   "example.com", ".example.com", "*.example.com"
//                                      that domain and every name below it
//   "192.168.1.10", "::1", "[::1]"     that address (written in any form)
//   "10.0.0.0/8", "169.254/16", "fe80::/10"
//                                      the addresses of that network (IPv4 may be shortened)
//   any of the above with ":port"      only for that port
// Names compare without regard to ASCII case or a final dot. A host name never matches an
// address pattern, nor an address a name pattern: no name is looked up.
class ProxyExceptions {
public:
    ProxyExceptions() = delete;

    // host as in a URL (an IPv6 address may be in brackets); port the URL's effective port.
    static bool Matches(const std::string& host, int port, const std::vector<std::string>& patterns);
    static bool Matches(const std::string& host, int port, const std::string& pattern);
};

}  // namespace Platform::CFNetwork

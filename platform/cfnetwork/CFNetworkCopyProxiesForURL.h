#pragma once

#include <memory>

namespace Platform::Foundation {
class NSArray;
class NSDictionary;
class NSURL;
}  // namespace Platform::Foundation

namespace Platform::CFNetwork {

// The proxies to try for a URL under the given settings, in order, each an NSDictionary with
// kCFProxyTypeKey and, by type, kCFProxyHostNameKey and kCFProxyPortNumberKey (HTTP, HTTPS)
// or kCFProxyAutoConfigurationURLKey (automatic configuration):
//  - a host that an exception pattern matches (see ProxyExceptions), or a host name without a
//    dot while simple host names are excluded: direct alone;
//  - automatic configuration enabled: one automatic-configuration entry, with the script's
//    URL when the settings hold one that parses; the script is not run here;
//  - an http URL with an HTTP proxy enabled, or an https URL with an HTTPS proxy enabled:
//    that proxy, then direct;
//  - anything else (no host, other schemes, no usable proxy): direct alone.
// The settings may be CFNetworkCopySystemProxySettings' or a session's proxy dictionary;
// an empty dictionary means no proxy. nullptr when the URL or the settings are missing.
std::shared_ptr<Foundation::NSArray> CFNetworkCopyProxiesForURL(const std::shared_ptr<Foundation::NSURL>& url,
                                                                const std::shared_ptr<Foundation::NSDictionary>& settings);

}  // namespace Platform::CFNetwork

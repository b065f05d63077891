#pragma once

#include <string>

namespace Platform::CFNetwork {

// Keys of the proxy settings dictionary (CFNetworkCopySystemProxySettings, and a session's
// connection proxy dictionary). Enable keys hold NSNumber 1 or 0, hosts NSString, ports
// NSNumber, the exceptions list an NSArray of NSString host patterns.
inline const std::string kCFNetworkProxiesHTTPEnable = "http-enable";
inline const std::string kCFNetworkProxiesHTTPProxy = "http-proxy";
inline const std::string kCFNetworkProxiesHTTPPort = "http-port";
inline const std::string kCFNetworkProxiesHTTPSEnable = "https-enable";
inline const std::string kCFNetworkProxiesHTTPSProxy = "https-proxy";
inline const std::string kCFNetworkProxiesHTTPSPort = "https-port";
inline const std::string kCFNetworkProxiesExceptionsList = "exceptions";
inline const std::string kCFNetworkProxiesProxyAutoConfigEnable = "autoconfig-enable";
inline const std::string kCFNetworkProxiesProxyAutoConfigURLString = "autoconfig-url";

// The stream-property names of the proxy host and port are the same texts as the settings
// keys, so a dictionary written with either set reads the same.
inline const std::string kCFStreamPropertyHTTPProxyHost = kCFNetworkProxiesHTTPProxy;
inline const std::string kCFStreamPropertyHTTPProxyPort = kCFNetworkProxiesHTTPPort;
inline const std::string kCFStreamPropertyHTTPSProxyHost = kCFNetworkProxiesHTTPSProxy;
inline const std::string kCFStreamPropertyHTTPSProxyPort = kCFNetworkProxiesHTTPSPort;

// Keys of one proxy entry (CFNetworkCopyProxiesForURL): the type (NSString, one of the types
// below), host (NSString), port (NSNumber), automatic-configuration script URL (NSURL).
inline const std::string kCFProxyTypeKey = "proxy-type";
inline const std::string kCFProxyHostNameKey = "proxy-host";
inline const std::string kCFProxyPortNumberKey = "proxy-port";
inline const std::string kCFProxyAutoConfigurationURLKey = "proxy-autoconfig-url";

// Proxy types. This layer answers the first four; the others exist for readers of entries.
inline const std::string kCFProxyTypeNone = "direct";
inline const std::string kCFProxyTypeHTTP = "http";
inline const std::string kCFProxyTypeHTTPS = "https";
inline const std::string kCFProxyTypeAutoConfigurationURL = "autoconfig-url";
inline const std::string kCFProxyTypeAutoConfigurationJavaScript = "autoconfig-script";
inline const std::string kCFProxyTypeFTP = "ftp";
inline const std::string kCFProxyTypeSOCKS = "socks";

}  // namespace Platform::CFNetwork

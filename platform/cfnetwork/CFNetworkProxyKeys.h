#pragma once

#include <string>

namespace Platform::CFNetwork {

// Keys of the proxy settings dictionary (CFNetworkCopySystemProxySettings, and a session's
// connection proxy dictionary), as the platform spells them: reports list them as they are.
// Enable keys hold NSNumber 1 or 0, hosts NSString, ports NSNumber, the exceptions list an
// NSArray of NSString host patterns.
inline const std::string kCFNetworkProxiesHTTPEnable = "HTTPEnable";
inline const std::string kCFNetworkProxiesHTTPProxy = "HTTPProxy";
inline const std::string kCFNetworkProxiesHTTPPort = "HTTPPort";
inline const std::string kCFNetworkProxiesHTTPSEnable = "HTTPSEnable";
inline const std::string kCFNetworkProxiesHTTPSProxy = "HTTPSProxy";
inline const std::string kCFNetworkProxiesHTTPSPort = "HTTPSPort";
inline const std::string kCFNetworkProxiesExceptionsList = "ExceptionsList";
// NSNumber 1: a host name without a dot goes direct.
inline const std::string kCFNetworkProxiesExcludeSimpleHostnames = "ExcludeSimpleHostnames";
inline const std::string kCFNetworkProxiesProxyAutoConfigEnable = "ProxyAutoConfigEnable";
inline const std::string kCFNetworkProxiesProxyAutoConfigURLString = "ProxyAutoConfigURLString";

// The stream-property names of the proxy host and port are the same texts as the settings
// keys, so a dictionary written with either set reads the same.
inline const std::string kCFStreamPropertyHTTPProxyHost = kCFNetworkProxiesHTTPProxy;
inline const std::string kCFStreamPropertyHTTPProxyPort = kCFNetworkProxiesHTTPPort;
inline const std::string kCFStreamPropertyHTTPSProxyHost = kCFNetworkProxiesHTTPSProxy;
inline const std::string kCFStreamPropertyHTTPSProxyPort = kCFNetworkProxiesHTTPSPort;

// Keys of one proxy entry (CFNetworkCopyProxiesForURL): the type (NSString, one of the types
// below), host (NSString), port (NSNumber), automatic-configuration script URL (NSURL).
// The keys and the types are their own names, as on the platform.
inline const std::string kCFProxyTypeKey = "kCFProxyTypeKey";
inline const std::string kCFProxyHostNameKey = "kCFProxyHostNameKey";
inline const std::string kCFProxyPortNumberKey = "kCFProxyPortNumberKey";
inline const std::string kCFProxyAutoConfigurationURLKey = "kCFProxyAutoConfigurationURLKey";

// Proxy types. This layer answers the first four; the others exist for readers of entries.
inline const std::string kCFProxyTypeNone = "kCFProxyTypeNone";
inline const std::string kCFProxyTypeHTTP = "kCFProxyTypeHTTP";
inline const std::string kCFProxyTypeHTTPS = "kCFProxyTypeHTTPS";
inline const std::string kCFProxyTypeAutoConfigurationURL = "kCFProxyTypeAutoConfigurationURL";
inline const std::string kCFProxyTypeAutoConfigurationJavaScript = "kCFProxyTypeAutoConfigurationJavaScript";
inline const std::string kCFProxyTypeFTP = "kCFProxyTypeFTP";
inline const std::string kCFProxyTypeSOCKS = "kCFProxyTypeSOCKS";

}  // namespace Platform::CFNetwork

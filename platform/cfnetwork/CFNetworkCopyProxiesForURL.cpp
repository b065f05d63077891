/*
 * Turns a URL and a proxy settings dictionary into the ordered list of proxy entries to try. The
 * dictionary is first parsed into ProxySettings. The URL's scheme and host then pick one answer,
 * checked in a fixed order: exceptions and simple host names, then automatic configuration, then
 * the scheme's manual proxy, and otherwise direct. Entry and ServerEntry build each dictionary.
 * EffectivePort supplies the port that exception patterns with a port are checked against.
 */
#include "platform/cfnetwork/CFNetworkCopyProxiesForURL.h"

#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/cfnetwork/ProxyExceptions.h"
#include "platform/cfnetwork/ProxySettings.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Text.h"

namespace Platform::CFNetwork {

using Foundation::NSArray;
using Foundation::NSMutableDictionary;
using Foundation::NSNumber;
using Foundation::NSURL;

namespace {

// Every entry carries its type; the direct and automatic-configuration entries start from this
// alone.
std::shared_ptr<NSMutableDictionary> Entry(const std::string& type) {
    auto entry = NSMutableDictionary::dictionary();
    entry->setObject(type, kCFProxyTypeKey);
    return entry;
}

std::shared_ptr<NSMutableDictionary> ServerEntry(const std::string& type, const ProxySettings::Server& server) {
    auto entry = Entry(type);
    entry->setObject(server.Host, kCFProxyHostNameKey);
    entry->setObject(NSNumber::numberWithInt(server.Port), kCFProxyPortNumberKey);
    return entry;
}

// "intranet", not "intranet.corp" nor an address.
bool IsSimpleHostname(const std::string& host) { return host.find_first_of(".:") == std::string::npos; }

int EffectivePort(const NSURL& url, bool https) {
    if (auto port = url.port()) return *port;
    return https ? 443 : 80;
}

}  // namespace

std::shared_ptr<NSArray> CFNetworkCopyProxiesForURL(const std::shared_ptr<NSURL>& url,
                                                    const std::shared_ptr<Foundation::NSDictionary>& settings) {
    if (!url || !settings) return nullptr;
    ProxySettings proxies = ProxySettings::FromDictionary(*settings);
    std::string scheme = url->scheme();
    std::string host = url->host();
    bool http = Runtime::Text::EqualsIgnoringCase(scheme, "http");
    bool https = Runtime::Text::EqualsIgnoringCase(scheme, "https");
    auto direct = Entry(kCFProxyTypeNone);

    // Exceptions are checked before automatic configuration, so an excepted host goes direct even
    // when a script is configured.
    if (host.empty() || (proxies.ExcludeSimpleHostnames && IsSimpleHostname(host)) ||
        ProxyExceptions::Matches(host, EffectivePort(*url, https), proxies.Exceptions))
        return NSArray::arrayWithObjects({direct});
    if (proxies.AutoConfigEnabled) {
        auto entry = Entry(kCFProxyTypeAutoConfigurationURL);
        // A script URL that does not parse leaves the entry with its type alone.
        if (auto script = NSURL::URLWithString(proxies.AutoConfigUrl)) entry->setObject(script, kCFProxyAutoConfigurationURLKey);
        return NSArray::arrayWithObjects({entry});
    }
    // Direct follows the proxy as the entry to fall back on.
    if (http && proxies.Http.Usable()) return NSArray::arrayWithObjects({ServerEntry(kCFProxyTypeHTTP, proxies.Http), direct});
    if (https && proxies.Https.Usable())
        return NSArray::arrayWithObjects({ServerEntry(kCFProxyTypeHTTPS, proxies.Https), direct});
    return NSArray::arrayWithObjects({direct});
}

}  // namespace Platform::CFNetwork

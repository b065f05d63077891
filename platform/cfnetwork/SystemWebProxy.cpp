/*
 * Serves the socket handler's proxy from CFNetwork's own proxy choice. GetProxy copies the system
 * settings afresh on every call and asks ProxyUrlFor for the first proxy that
 * CFNetworkCopyProxiesForURL picks for the destination. IsBypassed is just the absence of that
 * proxy. Credentials hand out StoredCredentials, which looks up a user and password by the proxy's
 * host and port through ProxyEnvironment, reading the process environment.
 */
#include "platform/cfnetwork/SystemWebProxy.h"

#include "platform/cfnetwork/CFNetworkCopyProxiesForURL.h"
#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/cfnetwork/ProxyEnvironment.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Environment.h"

namespace Platform::CFNetwork {

using Foundation::NSDictionary;
using Foundation::NSNumber;
using Foundation::NSURL;

namespace {

class StoredCredentials : public Http::ICredentials {
public:
    // The authentication type argument is ignored, so the same user and password answer every
    // scheme.
    std::optional<Http::NetworkCredential> GetCredential(const Runtime::Uri& uri, const std::string&) override {
        auto stored = ProxyEnvironment::CredentialFor(&Runtime::Environment::GetVariable, uri.DnsSafeHost(), uri.Port());
        if (!stored) return std::nullopt;
        return Http::NetworkCredential{stored->User, stored->Password};
    }
};

}  // namespace

std::string SystemWebProxy::ProxyUrlFor(const std::shared_ptr<NSDictionary>& settings, const std::shared_ptr<NSURL>& url) {
    // With no settings, CFNetwork is not called at all and the request goes direct.
    auto proxies = settings ? CFNetworkCopyProxiesForURL(url, settings) : nullptr;
    if (!proxies || proxies->count() == 0) return "";
    // The first choice; automatic configuration is not run, so it goes direct.
    auto entry = proxies->objectAtIndex<NSDictionary>(0);
    auto type = entry ? entry->stringForKey(kCFProxyTypeKey) : std::nullopt;
    // Only HTTP and HTTPS entries give a proxy. Any other type, including the direct and
    // automatic-configuration entries, means direct.
    if (!type || (*type != kCFProxyTypeHTTP && *type != kCFProxyTypeHTTPS)) return "";
    auto host = entry->stringForKey(kCFProxyHostNameKey);
    auto port = entry->objectForKey<NSNumber>(kCFProxyPortNumberKey);
    if (!host || host->empty() || !port) return "";
    bool ipv6 = host->find(':') != std::string::npos && host->front() != '[';
    return "http://" + (ipv6 ? "[" + *host + "]" : *host) + ":" + std::to_string(port->intValue());
}

std::optional<Runtime::Uri> SystemWebProxy::GetProxy(const Runtime::Uri& destination) {
    std::string proxy = ProxyUrlFor(CFNetworkCopySystemProxySettings(), NSURL::URLWithString(destination.AbsoluteUri()));
    if (proxy.empty()) return std::nullopt;
    return Runtime::Uri(proxy);
}

bool SystemWebProxy::IsBypassed(const Runtime::Uri& destination) { return !GetProxy(destination); }

std::shared_ptr<Http::ICredentials> SystemWebProxy::Credentials() const { return std::make_shared<StoredCredentials>(); }

}  // namespace Platform::CFNetwork

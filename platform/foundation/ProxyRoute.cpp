#include "platform/foundation/ProxyRoute.h"

#include "platform/cfnetwork/CFNetworkCopyProxiesForURL.h"
#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/cfnetwork/ProxyEnvironment.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/runtime/Environment.h"

namespace Platform::Foundation {

std::shared_ptr<NSDictionary> ProxyRoute::Settings(const std::shared_ptr<NSDictionary>& sessionDictionary) {
    return sessionDictionary ? sessionDictionary : CFNetwork::CFNetworkCopySystemProxySettings();
}

std::string ProxyRoute::For(const std::shared_ptr<NSDictionary>& settings, const std::shared_ptr<NSURL>& url) {
    using namespace Platform::CFNetwork;
    auto proxies = settings ? CFNetworkCopyProxiesForURL(url, settings) : nullptr;
    if (!proxies || proxies->count() == 0) return "";
    // The first choice; automatic configuration is not run, so it goes direct.
    auto entry = proxies->objectAtIndex<NSDictionary>(0);
    auto type = entry ? entry->stringForKey(kCFProxyTypeKey) : std::nullopt;
    if (!type || (*type != kCFProxyTypeHTTP && *type != kCFProxyTypeHTTPS)) return "";
    auto host = entry->stringForKey(kCFProxyHostNameKey);
    auto port = entry->objectForKey<NSNumber>(kCFProxyPortNumberKey);
    if (!host || host->empty() || !port) return "";
    bool ipv6 = host->find(':') != std::string::npos && host->front() != '[';
    // An HTTP proxy in both cases: https goes through it in a CONNECT tunnel.
    return "http://" + (ipv6 ? "[" + *host + "]" : *host) + ":" + std::to_string(port->intValue());
}

std::shared_ptr<NSURLCredential> ProxyRoute::StoredCredential(const std::string& proxyUrl) {
    auto url = NSURL::URLWithString(proxyUrl);
    if (!url || !url->port()) return nullptr;
    auto stored = CFNetwork::ProxyEnvironment::CredentialFor(&Runtime::Environment::GetVariable, url->host(), *url->port());
    if (!stored) return nullptr;
    return NSURLCredential::credentialWithUser(stored->User, stored->Password, NSURLCredentialPersistenceForSession);
}

}  // namespace Platform::Foundation

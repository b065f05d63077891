/*
 * Picks the proxy for each request. Settings chooses once per task between the session's
 * dictionary and the system's settings, For answers the proxy URL for one hop, and
 * StoredCredential looks up a login for that proxy.
 */
#include "platform/foundation/ProxyRoute.h"

#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/cfnetwork/ProxyEnvironment.h"
#include "platform/cfnetwork/SystemWebProxy.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/runtime/Environment.h"

namespace Platform::Foundation {

std::shared_ptr<NSDictionary> ProxyRoute::Settings(const std::shared_ptr<NSDictionary>& sessionDictionary) {
    // Any session dictionary, even an empty one, wins; the system is read only when the session
    // has none.
    return sessionDictionary ? sessionDictionary : CFNetwork::CFNetworkCopySystemProxySettings();
}

std::string ProxyRoute::For(const std::shared_ptr<NSDictionary>& settings, const std::shared_ptr<NSURL>& url) {
    return CFNetwork::SystemWebProxy::ProxyUrlFor(settings, url);
}

std::shared_ptr<NSURLCredential> ProxyRoute::StoredCredential(const std::string& proxyUrl) {
    auto url = NSURL::URLWithString(proxyUrl);
    // Only a proxy URL that parses and carries an explicit port is looked up; "" or a URL without
    // a port gives none.
    if (!url || !url->port()) return nullptr;
    auto stored = CFNetwork::ProxyEnvironment::CredentialFor(&Runtime::Environment::GetVariable, url->host(), *url->port());
    if (!stored) return nullptr;
    // Kept for the session only, not written anywhere that outlasts it.
    return NSURLCredential::credentialWithUser(stored->User, stored->Password, NSURLCredentialPersistenceForSession);
}

}  // namespace Platform::Foundation

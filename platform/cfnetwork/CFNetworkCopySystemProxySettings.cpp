/*
 * Picks the source of the system proxy settings, the environment before the desktop, and converts
 * whichever applies into the settings dictionary.
 */
#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"

#include "platform/cfnetwork/DesktopProxySettings.h"
#include "platform/cfnetwork/ProxyEnvironment.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/runtime/Environment.h"

namespace Platform::CFNetwork {

std::shared_ptr<Foundation::NSDictionary> CFNetworkCopySystemProxySettings() {
    if (auto environment = ProxyEnvironment::Read(&Runtime::Environment::GetVariable))
        return environment->ToDictionary();
    auto desktop = DesktopProxySettings::Read();
    switch (desktop.Result) {
        case DesktopProxySettings::Outcome::Read:
            return DesktopProxySettings::ToSettings(desktop.Settings).ToDictionary();
        // With no desktop schema, an empty ProxySettings is returned, whose dictionary enables
        // nothing.
        case DesktopProxySettings::Outcome::NotInstalled:
            return ProxySettings{}.ToDictionary();
        // A schema that is present but cannot be read gives nullptr rather than empty settings.
        case DesktopProxySettings::Outcome::Unreadable:
            break;
    }
    return nullptr;
}

}  // namespace Platform::CFNetwork

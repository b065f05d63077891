#pragma once

#include <memory>

namespace Platform::Foundation {
class NSDictionary;
}

namespace Platform::CFNetwork {

// The system's proxy settings as a dictionary of the kCFNetworkProxies... keys, read afresh on
// each call. Where they come from, the first that applies:
//  1. the environment, when http_proxy or https_proxy is set (see ProxyEnvironment): a
//     setting made for this process wins over the desktop's;
//  2. the desktop's settings, when their schema is installed (see DesktopProxySettings);
//  3. nothing configured.
// A dictionary whenever the settings can be read (its enable keys 0 when nothing is
// configured); nullptr only when the desktop's schema is there but cannot be read.
std::shared_ptr<Foundation::NSDictionary> CFNetworkCopySystemProxySettings();

}  // namespace Platform::CFNetwork

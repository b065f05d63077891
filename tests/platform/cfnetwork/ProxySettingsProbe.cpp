// Prints the system proxy settings as this process sees them, one "key=value" a line, or
// "none". The tests run it with a private schema folder and settings backend.
#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/foundation/NSDictionary.h"
#include "tests/platform/cfnetwork/ProxyText.h"

#include <cstdio>

int main() {
    auto settings = Platform::CFNetwork::CFNetworkCopySystemProxySettings();
    std::fputs(Platform::CFNetwork::Testing::DictionaryText(settings.get()).c_str(), stdout);
    return 0;
}

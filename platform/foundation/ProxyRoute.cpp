#include "platform/foundation/ProxyRoute.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Text.h"

namespace Platform::Foundation {

namespace {
std::string HostPort(const std::string& host, long port) {
    bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

long Number(const NSDictionary& dictionary, const std::string& key, long fallback) {
    if (auto number = dictionary.objectForKey<NSNumber>(key)) return static_cast<long>(number->longLongValue());
    if (auto text = dictionary.stringForKey(key))
        if (auto parsed = Runtime::Text::TryParseInt32(*text)) return *parsed;
    return fallback;
}

// The proxy the dictionary names for the scheme, with the keys that enable it and name its
// host and port.
std::string FromDictionary(const NSDictionary& dictionary, bool https) {
    const char* enable = https ? "HTTPSEnable" : "HTTPEnable";
    const char* hostKey = https ? "HTTPSProxy" : "HTTPProxy";
    const char* portKey = https ? "HTTPSPort" : "HTTPPort";
    if (Number(dictionary, enable, 0) == 0) return "";
    auto host = dictionary.stringForKey(hostKey);
    if (!host || host->empty()) return "";
    return HostPort(*host, Number(dictionary, portKey, 80));
}
}  // namespace

std::string ProxyRoute::For(const std::shared_ptr<NSDictionary>& sessionDictionary, const std::shared_ptr<NSURL>& url) {
    bool https = Runtime::Text::EqualsIgnoringCase(url->scheme(), "https");
    if (sessionDictionary) return FromDictionary(*sessionDictionary, https);
    return "";
}

}  // namespace Platform::Foundation

/*
 * Converts ProxySettings to and from the settings dictionary keyed by the CFNetwork proxy keys. A
 * ServerKeys triple names one server's enable, host and port keys, so the same Write and Read
 * helpers serve both HTTP and HTTPS. ToDictionary always writes each enable flag as 1 or 0 and
 * adds the other keys only when they carry something. FromDictionary reads every key back, and a
 * missing key or a value of another kind reads as off, empty or zero.
 */
#include "platform/cfnetwork/ProxySettings.h"

#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

namespace Platform::CFNetwork {

using Foundation::NSArray;
using Foundation::NSDictionary;
using Foundation::NSMutableDictionary;
using Foundation::NSNumber;
using Foundation::NSString;

namespace {

// The members are references to the key constants, not copies: binding them needs only those
// constants' addresses, so kHttpKeys and kHttpsKeys need nothing from the constants' own
// initialization.
struct ServerKeys {
    const std::string& Enable;
    const std::string& Host;
    const std::string& Port;
};

const ServerKeys kHttpKeys{kCFNetworkProxiesHTTPEnable, kCFNetworkProxiesHTTPProxy, kCFNetworkProxiesHTTPPort};
const ServerKeys kHttpsKeys{kCFNetworkProxiesHTTPSEnable, kCFNetworkProxiesHTTPSProxy, kCFNetworkProxiesHTTPSPort};

// A disabled server leaves only its enable key, so no stale host is written. For example,
// {Enabled=false, Host="p", Port=8080} writes just the HTTP enable key as 0.
void Write(NSMutableDictionary& dictionary, const ProxySettings::Server& server, const ServerKeys& keys) {
    dictionary.setObject(NSNumber::numberWithInt(server.Enabled ? 1 : 0), keys.Enable);
    if (!server.Enabled) return;
    dictionary.setObject(server.Host, keys.Host);
    dictionary.setObject(NSNumber::numberWithInt(server.Port), keys.Port);
}

// A missing key and a non-number both give false; any number whose boolValue is true counts as on.
bool ReadFlag(const NSDictionary& dictionary, const std::string& key) {
    auto number = dictionary.objectForKey<NSNumber>(key);
    return number && number->boolValue();
}

// Host and port are read even when the enable flag is off. A dictionary with enable 0 and a host
// therefore gives a Server that has a Host but is not Usable().
ProxySettings::Server Read(const NSDictionary& dictionary, const ServerKeys& keys) {
    ProxySettings::Server server;
    server.Enabled = ReadFlag(dictionary, keys.Enable);
    server.Host = dictionary.stringForKey(keys.Host).value_or("");
    auto port = dictionary.objectForKey<NSNumber>(keys.Port);
    server.Port = port ? port->intValue() : 0;
    return server;
}

}  // namespace

std::shared_ptr<NSDictionary> ProxySettings::ToDictionary() const {
    auto dictionary = NSMutableDictionary::dictionary();
    Write(*dictionary, Http, kHttpKeys);
    Write(*dictionary, Https, kHttpsKeys);
    dictionary->setObject(NSNumber::numberWithInt(AutoConfigEnabled ? 1 : 0), kCFNetworkProxiesProxyAutoConfigEnable);
    // The URL is written only while automatic configuration is on. A disabled configuration that
    // has a URL therefore reads back with AutoConfigUrl "".
    if (AutoConfigEnabled && !AutoConfigUrl.empty())
        dictionary->setObject(AutoConfigUrl, kCFNetworkProxiesProxyAutoConfigURLString);
    // An empty list writes no key; FromDictionary reads a missing key back as no exceptions, so
    // the round trip holds.
    if (!Exceptions.empty()) {
        std::vector<NSArray::Element> patterns;
        for (const auto& pattern : Exceptions) patterns.push_back(NSString::stringWithString(pattern));
        dictionary->setObject(NSArray::arrayWithObjects(std::move(patterns)), kCFNetworkProxiesExceptionsList);
    }
    // The key is written only when the exclusion is on; ReadFlag reads its absence as off.
    if (ExcludeSimpleHostnames) dictionary->setObject(NSNumber::numberWithInt(1), kCFNetworkProxiesExcludeSimpleHostnames);
    return dictionary;
}

ProxySettings ProxySettings::FromDictionary(const NSDictionary& dictionary) {
    ProxySettings settings;
    settings.Http = Read(dictionary, kHttpKeys);
    settings.Https = Read(dictionary, kHttpsKeys);
    settings.AutoConfigEnabled = ReadFlag(dictionary, kCFNetworkProxiesProxyAutoConfigEnable);
    settings.AutoConfigUrl = dictionary.stringForKey(kCFNetworkProxiesProxyAutoConfigURLString).value_or("");
    // Elements that are not strings are skipped, and the strings keep their order.
    if (auto patterns = dictionary.objectForKey<NSArray>(kCFNetworkProxiesExceptionsList))
        for (const auto& element : *patterns)
            if (auto pattern = std::dynamic_pointer_cast<NSString>(element)) settings.Exceptions.push_back(pattern->string());
    settings.ExcludeSimpleHostnames = ReadFlag(dictionary, kCFNetworkProxiesExcludeSimpleHostnames);
    return settings;
}

}  // namespace Platform::CFNetwork

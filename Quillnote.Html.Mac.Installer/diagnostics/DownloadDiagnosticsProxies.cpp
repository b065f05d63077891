/*
 * Renders the system proxy configuration as text for the diagnostics. DescribeProxies reads the
 * CFNetwork settings dictionary and emits, in order: the HTTP proxy, auto-config, the key names,
 * then one line per target and one for the control page. The per-URI lines come from
 * CFNetworkCopyProxiesForURL, with each entry formatted by DescribeProxy. The small readers treat
 * a missing or wrongly typed value as absent, so a partial dictionary still produces text.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"

#include "platform/cfnetwork/CFNetworkCopyProxiesForURL.h"
#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace Quillnote::Html::Mac {

using namespace Platform::CFNetwork;
using Platform::Foundation::NSArray;
using Platform::Foundation::NSDictionary;
using Platform::Foundation::NSNumber;
using Platform::Foundation::NSString;
using Platform::Foundation::NSURL;
using Platform::Runtime::Uri;

namespace {

// Values of a settings dictionary or a proxy entry; a missing key, or a value of another kind,
// reads as absent.
bool Flag(const NSDictionary& dictionary, const std::string& key) {
    auto number = dictionary.objectForKey<NSNumber>(key);
    return number && number->boolValue();
}

int Number(const NSDictionary& dictionary, const std::string& key) {
    auto number = dictionary.objectForKey<NSNumber>(key);
    // A missing port reads as 0, so a proxy without one prints as "host:0".
    return number ? number->intValue() : 0;
}

std::optional<std::string> UrlText(const NSDictionary& dictionary, const std::string& key) {
    // The auto-config URL may arrive as an NSURL or as a string; an NSURL is tried first.
    if (auto url = dictionary.objectForKey<NSURL>(key)) return url->absoluteString();
    return dictionary.stringForKey(key);
}

std::string HostAndPort(const NSDictionary& entry) {
    // Gives, for example, "proxy.local:8080"; a missing host name gives ":8080".
    return entry.stringForKey(kCFProxyHostNameKey).value_or("") + ":" + std::to_string(Number(entry, kCFProxyPortNumberKey));
}

std::string DescribeProxy(const NSDictionary& entry) {
    // A missing type falls back to kCFProxyTypeNone and so to "direct".
    const std::string type = entry.stringForKey(kCFProxyTypeKey).value_or(kCFProxyTypeNone);
    if (type == kCFProxyTypeAutoConfigurationURL)
        return "auto-config " + DownloadDiagnostics::WithoutQuery(UrlText(entry, kCFProxyAutoConfigurationURLKey)).value_or("");
    // Only the kind is reported, never the script's text.
    if (type == kCFProxyTypeAutoConfigurationJavaScript) return "auto-config script";
    if (type == kCFProxyTypeFTP) return "FTP " + HostAndPort(entry);
    if (type == kCFProxyTypeHTTP) return "HTTP " + HostAndPort(entry);
    if (type == kCFProxyTypeHTTPS) return "HTTPS " + HostAndPort(entry);
    if (type == kCFProxyTypeSOCKS) return "SOCKS " + HostAndPort(entry);
    // Both kCFProxyTypeNone and any unrecognised type end here.
    return "direct";
}

// "<host>: " and the proxies the system would try for the URI, joined by ", ".
std::string DescribeProxiesFor(const Uri& uri, const std::shared_ptr<NSDictionary>& settings) {
    std::string line = uri.Host() + ": ";
    // The same settings dictionary as the header lines is used, so every line of one description
    // agrees.
    auto proxies = CFNetworkCopyProxiesForURL(NSURL::URLWithString(uri.AbsoluteUri()), settings);
    // A null answer leaves the bare "<host>: ".
    if (!proxies) return line;
    bool first = true;
    for (const auto& element : *proxies) {
        // An element that is not a dictionary prints as "direct". A line reads, for example,
        // "a.example: HTTP p:8080, direct".
        auto entry = std::dynamic_pointer_cast<NSDictionary>(element);
        line += (first ? "" : ", ") + (entry ? DescribeProxy(*entry) : std::string("direct"));
        first = false;
    }
    return line;
}

}  // namespace

std::string DownloadDiagnostics::DescribeProxies(const std::vector<Uri>& targets) {
    return DescribeProxies(targets, ControlUri, CFNetworkCopySystemProxySettings());
}

std::string DownloadDiagnostics::DescribeProxies(const std::vector<Uri>& targets, const Uri& control,
                                                 const std::shared_ptr<NSDictionary>& settings) {
    // Null settings give only this text, with no per-URI lines.
    if (!settings) return "no settings";
    std::string text = "http ";
    if (Flag(*settings, kCFNetworkProxiesHTTPEnable))
        text += settings->stringForKey(kCFNetworkProxiesHTTPProxy).value_or("") + ":" +
                std::to_string(Number(*settings, kCFNetworkProxiesHTTPPort));
    else
        text += "off";

    text += "\nauto-config ";
    if (Flag(*settings, kCFNetworkProxiesProxyAutoConfigEnable))
        text += WithoutQuery(settings->stringForKey(kCFNetworkProxiesProxyAutoConfigURLString)).value_or("script");
    else
        text += "off";

    text += "\nkeys ";
    bool first = true;
    // Only the key names are listed, comma-joined without spaces; their values are left out.
    for (const auto& [key, value] : *settings) {
        text += (first ? "" : ",") + key;
        first = false;
    }

    for (const auto& target : targets) text += "\n" + DescribeProxiesFor(target, settings);
    text += "\n" + DescribeProxiesFor(control, settings);
    // The cut falls on the whole text, so with many targets the later lines, the control's first,
    // are the ones lost.
    return Trim(text);
}

}  // namespace Quillnote::Html::Mac

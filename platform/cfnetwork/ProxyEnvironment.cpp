/*
 * Parses the proxy environment variables into ProxySettings and proxy credentials. Variable does
 * the lower-case-then-upper-case lookup through the caller's Lookup, and ProxyUri turns a value
 * into a plain HTTP proxy URL. Read, ParseProxy and CredentialFor all build on these two, so every
 * proxy variable is looked up and validated the same way. ParseExceptions splits no_proxy on its
 * own, without URL parsing.
 */
#include "platform/cfnetwork/ProxyEnvironment.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Uri.h"

#include <algorithm>
#include <cctype>

namespace Platform::CFNetwork {

namespace {

// A name to connect to: a DNS name (letters, digits, "-", "_", "."), or an address.
bool IsHostName(const std::string& host) {
    // Casting to unsigned char keeps isalnum defined for bytes above 127. The colon lets IPv6
    // addresses through.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

std::optional<std::string> Variable(const ProxyEnvironment::Lookup& lookup, const std::string& lowerName) {
    std::string upperName = lowerName;
    std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // An empty lower-case value falls through to the upper-case name: http_proxy="" with
    // HTTP_PROXY=proxy:3128 gives proxy:3128.
    for (const auto& name : {lowerName, upperName})
        if (auto value = lookup(name); value && !value->empty()) return value;
    return std::nullopt;
}

// The variable's text as a URL of a plain HTTP proxy, or nullopt.
std::optional<Runtime::Uri> ProxyUri(const std::string& text) {
    std::string url = text.find("://") == std::string::npos ? "http://" + text : text;
    try {
        Runtime::Uri uri(url);
        if (uri.Scheme() != "http" || !IsHostName(uri.DnsSafeHost())) return std::nullopt;
        return uri;
    } catch (const Runtime::FormatException&) {
        return std::nullopt;
    }
}

std::string WithoutBrackets(const std::string& host) {
    // Strips the brackets of an IPv6 literal, so "[::1]" becomes "::1"; other hosts are returned
    // as they are.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

std::optional<ProxySettings> ProxyEnvironment::Read(const Lookup& lookup) {
    auto http = Variable(lookup, "http_proxy");
    auto https = Variable(lookup, "https_proxy");
    if (!http && !https) return std::nullopt;
    ProxySettings settings;
    // A set variable that does not parse still yields settings, with that server left default. The
    // environment therefore still takes precedence over the desktop.
    if (http) settings.Http = ParseProxy(*http).value_or(ProxySettings::Server{});
    if (https) settings.Https = ParseProxy(*https).value_or(ProxySettings::Server{});
    if (auto exceptions = Variable(lookup, "no_proxy")) settings.Exceptions = ParseExceptions(*exceptions);
    return settings;
}

std::optional<ProxySettings::Server> ProxyEnvironment::ParseProxy(const std::string& text) {
    auto uri = ProxyUri(text);
    if (!uri) return std::nullopt;
    return ProxySettings::Server{true, uri->DnsSafeHost(), uri->Port()};
}

std::optional<ProxyEnvironment::Credential> ProxyEnvironment::CredentialFor(const Lookup& lookup, const std::string& host,
                                                                            int port) {
    // http_proxy is tried before https_proxy. The first one whose URL names this host and port and
    // has a non-empty user wins.
    for (const char* name : {"http_proxy", "https_proxy"}) {
        auto text = Variable(lookup, name);
        auto uri = text ? ProxyUri(*text) : std::nullopt;
        if (!uri || uri->UserInfo().empty() || uri->Port() != port ||
            !Runtime::Text::EqualsIgnoringCase(uri->DnsSafeHost(), WithoutBrackets(host)))
            continue;
        const std::string info = uri->UserInfo();
        // The user name ends at the first colon and the rest is the password, so "a:b:c" gives
        // user a and password b:c. Without a colon the password is empty. Unescaping comes after
        // the split, so an escaped colon stays in the user name.
        const auto colon = info.find(':');
        Credential credential{Runtime::Uri::UnescapeDataString(info.substr(0, colon)),
                              colon == std::string::npos ? "" : Runtime::Uri::UnescapeDataString(info.substr(colon + 1))};
        // A URL whose user part is empty, as in ":secret@proxy", is passed over for the next
        // variable.
        if (!credential.User.empty()) return credential;
    }
    return std::nullopt;
}

std::vector<std::string> ProxyEnvironment::ParseExceptions(const std::string& text) {
    std::vector<std::string> entries;
    std::string entry;
    for (char c : text + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!entry.empty()) entries.push_back(std::move(entry));
            entry.clear();
        } else {
            entry += c;
        }
    }
    return entries;
}

}  // namespace Platform::CFNetwork

#include "platform/cfnetwork/ProxyEnvironment.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Uri.h"

#include <algorithm>
#include <cctype>

namespace Platform::CFNetwork {

namespace {

// A name to connect to: a DNS name (letters, digits, "-", "_", "."), or an address.
bool IsHostName(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

std::optional<std::string> Variable(const ProxyEnvironment::Lookup& lookup, const std::string& lowerName) {
    std::string upperName = lowerName;
    std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const auto& name : {lowerName, upperName})
        if (auto value = lookup(name); value && !value->empty()) return value;
    return std::nullopt;
}

}  // namespace

std::optional<ProxySettings> ProxyEnvironment::Read(const Lookup& lookup) {
    auto http = Variable(lookup, "http_proxy");
    auto https = Variable(lookup, "https_proxy");
    if (!http && !https) return std::nullopt;
    ProxySettings settings;
    if (http) settings.Http = ParseProxy(*http).value_or(ProxySettings::Server{});
    if (https) settings.Https = ParseProxy(*https).value_or(ProxySettings::Server{});
    if (auto exceptions = Variable(lookup, "no_proxy")) settings.Exceptions = ParseExceptions(*exceptions);
    return settings;
}

std::optional<ProxySettings::Server> ProxyEnvironment::ParseProxy(const std::string& text) {
    std::string url = text.find("://") == std::string::npos ? "http://" + text : text;
    try {
        Runtime::Uri uri(url);
        if (uri.Scheme() != "http" || !IsHostName(uri.DnsSafeHost())) return std::nullopt;
        return ProxySettings::Server{true, uri.DnsSafeHost(), uri.Port()};
    } catch (const Runtime::FormatException&) {
        return std::nullopt;
    }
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

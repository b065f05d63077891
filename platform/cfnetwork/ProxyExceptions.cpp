/*
 * Decides whether a host and port fall under a proxy exception pattern. Matches normalizes both
 * sides by trimming, lower-casing and removing enclosing brackets and a final dot. It then splits
 * an optional port off the pattern and hands the bare host and pattern to HostMatches. HostMatches
 * tries, in order, a wildcard, a network with a prefix length, a single address and a domain
 * suffix. Addresses are compared as the bytes inet_pton gives, so different spellings of one
 * address match.
 */
#include "platform/cfnetwork/ProxyExceptions.h"

#include "platform/runtime/Text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

namespace Platform::CFNetwork {

namespace {

// Bytes has room for either family: IPv4 fills the first four and the rest stay zero, so comparing
// the whole array works for both.
struct Address {
    int Family = 0;
    std::array<unsigned char, 16> Bytes{};
    int Bits() const { return Family == AF_INET ? 32 : 128; }
};

std::optional<Address> ParseAddress(const std::string& text) {
    Address address;
    if (inet_pton(AF_INET, text.c_str(), address.Bytes.data()) == 1) {
        address.Family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.Bytes.data()) == 1) {
        address.Family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

// "169.254" stands for 169.254.0.0 in a network pattern.
std::optional<Address> ParseNetworkAddress(const std::string& text) {
    if (auto address = ParseAddress(text)) return address;
    // Only text made of digits and dots is padded; a partial IPv6 address or anything else fails
    // here.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    std::string padded = text;
    for (auto dots = std::count(text.begin(), text.end(), '.'); dots < 3; ++dots) padded += ".0";
    return ParseAddress(padded);
}

bool SamePrefix(const Address& a, const Address& b, int bits) {
    int whole = bits / 8;
    if (std::memcmp(a.Bytes.data(), b.Bytes.data(), static_cast<std::size_t>(whole)) != 0) return false;
    int rest = bits % 8;
    if (rest == 0) return true;
    auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a.Bytes[static_cast<std::size_t>(whole)] & mask) == (b.Bytes[static_cast<std::size_t>(whole)] & mask);
}

std::string Normalized(std::string_view text) {
    std::string result(Runtime::Text::Trim(text));
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Brackets are stripped only when they enclose the whole text, so "[::1]:8080" keeps them
    // until WithoutPort has split off the port.
    if (result.size() >= 2 && result.front() == '[' && result.back() == ']') result = result.substr(1, result.size() - 2);
    return result;
}

std::string WithoutFinalDot(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// Splits "pattern:port" off, leaving IPv6 addresses (several colons, no brackets) whole.
std::string WithoutPort(const std::string& pattern, std::optional<int>& port) {
    std::string::size_type colon = std::string::npos;
    // "[::1]:8080" splits at the colon after the bracket and "host:80" at its only colon, while
    // "::1" has several colons and stays whole.
    if (!pattern.empty() && pattern.front() == '[') {
        auto close = pattern.find(']');
        if (close != std::string::npos && close + 1 < pattern.size() && pattern[close + 1] == ':') colon = close + 1;
    } else if (std::count(pattern.begin(), pattern.end(), ':') == 1) {
        colon = pattern.find(':');
    }
    if (colon == std::string::npos) return pattern;
    auto number = Runtime::Text::TryParseInt32(pattern.substr(colon + 1));
    // A suffix that is not a number leaves the pattern untouched, and it is then compared whole.
    if (!number) return pattern;
    port = *number;
    return pattern.substr(0, colon);
}

bool HostMatches(const std::string& host, const std::string& pattern) {
    if (pattern == "*") return true;
    auto hostAddress = ParseAddress(host);
    if (auto slash = pattern.find('/'); slash != std::string::npos) {
        auto network = ParseNetworkAddress(pattern.substr(0, slash));
        auto bits = Runtime::Text::TryParseInt32(pattern.substr(slash + 1));
        // A network pattern only matches an address host of the same family. A prefix length
        // outside 0..32 for IPv4 or 0..128 for IPv6 matches nothing.
        if (!network || !bits || !hostAddress || hostAddress->Family != network->Family) return false;
        if (*bits < 0 || *bits > network->Bits()) return false;
        return SamePrefix(*hostAddress, *network, *bits);
    }
    if (auto address = ParseAddress(pattern)) {
        return hostAddress && hostAddress->Family == address->Family && hostAddress->Bytes == address->Bytes;
    }
    // An address host never matches a name pattern, just as a name host never matches an address
    // pattern above.
    if (hostAddress) return false;
    std::string domain = pattern;
    if (domain.starts_with("*.")) domain.erase(0, 2);
    else if (domain.starts_with(".")) domain.erase(0, 1);
    domain = WithoutFinalDot(domain);
    if (domain.empty()) return false;
    // "*.corp.example" and ".corp.example" both become corp.example. They match that name and any
    // name under it, such as a.corp.example, and the required dot before the suffix keeps
    // xcorp.example out.
    return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

}  // namespace

bool ProxyExceptions::Matches(const std::string& host, int port, const std::string& pattern) {
    std::string bareHost = WithoutFinalDot(Normalized(host));
    // A host that is empty, or only white space, matches nothing.
    if (bareHost.empty()) return false;
    std::optional<int> patternPort;
    std::string trimmed = Normalized(pattern);
    std::string bare = Normalized(WithoutPort(trimmed, patternPort));
    if (bare.empty()) return false;
    // A pattern with a port applies only to that port; one without a port applies to any port.
    if (patternPort && *patternPort != port) return false;
    return HostMatches(bareHost, bare);
}

bool ProxyExceptions::Matches(const std::string& host, int port, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return Matches(host, port, pattern); });
}

}  // namespace Platform::CFNetwork

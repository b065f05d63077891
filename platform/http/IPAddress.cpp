/*
 * Parses, builds and prints IPv4 and IPv6 addresses with inet_pton and inet_ntop, keeping them in
 * a 16-byte array whose first 4 bytes serve IPv4. TryParse tries IPv4 first, then IPv6 with an
 * optional %scope suffix resolved by ParseScope. The family decides how many bytes
 * GetAddressBytes, IsUnspecified and ToString look at.
 */
#include "platform/http/IPAddress.h"

#include "platform/runtime/Exception.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace Platform::Http {

using namespace Platform::Runtime;

namespace {

// Turns the text after '%' into a scope id: all digits are read as a number, anything else as an
// interface name through if_nametoindex, which gives 0 for an unknown name.
std::optional<std::uint32_t> ParseScope(const std::string& scope) {
    if (scope.empty()) return std::nullopt;
    if (std::all_of(scope.begin(), scope.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // More than 10 digits cannot fit 32 bits, and this check also keeps stoull from throwing
        // out_of_range; "4294967296" has 10 digits and is rejected by the next test instead.
        if (scope.size() > 10) return std::nullopt;
        unsigned long long value = std::stoull(scope);
        if (value > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    unsigned index = if_nametoindex(scope.c_str());
    if (index == 0) return std::nullopt;
    return index;
}

}  // namespace

std::optional<IPAddress> IPAddress::TryParse(std::string_view text) {
    std::string literal(text);
    IPAddress address;
    if (inet_pton(AF_INET, literal.c_str(), address.bytes_.data()) == 1) return address;
    address.family_ = AddressFamily::InterNetworkV6;
    auto percent = literal.find('%');
    if (percent != std::string::npos) {
        auto scope = ParseScope(literal.substr(percent + 1));
        if (!scope) return std::nullopt;
        address.scopeId_ = *scope;
        // The scope is cut off so inet_pton sees the bare literal: "fe80::1%2" becomes "fe80::1"
        // with scope 2.
        literal.resize(percent);
    }
    if (inet_pton(AF_INET6, literal.c_str(), address.bytes_.data()) == 1) return address;
    return std::nullopt;
}

IPAddress IPAddress::Parse(std::string_view text) {
    auto address = TryParse(text);
    if (!address) throw FormatException("'" + std::string(text) + "' is not an IP address.");
    return *address;
}

IPAddress IPAddress::FromBytes(const std::uint8_t* bytes, std::size_t count, std::uint32_t scopeId) {
    if (count != 4 && count != 16) throw ArgumentException("An IP address has 4 or 16 bytes.", "bytes");
    IPAddress address;
    address.family_ = count == 4 ? AddressFamily::InterNetwork : AddressFamily::InterNetworkV6;
    std::memcpy(address.bytes_.data(), bytes, count);
    // An IPv4 address never keeps a scope id, even when one is passed.
    address.scopeId_ = count == 16 ? scopeId : 0;
    return address;
}

std::optional<IPAddress> IPAddress::FromSocketAddress(const sockaddr* address) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return FromBytes(reinterpret_cast<const std::uint8_t*>(&v4->sin_addr), 4);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return FromBytes(reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr), 16, v6->sin6_scope_id);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> IPAddress::GetAddressBytes() const {
    std::size_t count = family_ == AddressFamily::InterNetwork ? 4 : 16;
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool IPAddress::IsUnspecified() const {
    std::size_t count = family_ == AddressFamily::InterNetwork ? 4 : 16;
    return std::all_of(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count),
                       [](std::uint8_t b) { return b == 0; });
}

std::string IPAddress::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    int family = family_ == AddressFamily::InterNetwork ? AF_INET : AF_INET6;
    inet_ntop(family, bytes_.data(), text, sizeof text);
    std::string result = text;
    // Scope 0 means none, so only a nonzero scope is printed, and always as its index, even when
    // it was parsed from an interface name.
    if (scopeId_ != 0) result += "%" + std::to_string(scopeId_);
    return result;
}

}  // namespace Platform::Http

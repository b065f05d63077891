#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace Platform::Http {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

// An IPv4 or IPv6 address; an IPv6 address may carry the scope (interface index) of a
// link-local address. Compared by family, bytes and scope.
class IPAddress {
public:
    // 0.0.0.0
    IPAddress() = default;

    // A literal without brackets: "192.0.2.1", "2001:db8::1", "fe80::1%2" (a scope by index or
    // interface name). FormatException for anything else.
    static IPAddress Parse(std::string_view text);
    static std::optional<IPAddress> TryParse(std::string_view text);
    // 4 bytes for IPv4, 16 for IPv6, in network order; ArgumentException for another count.
    static IPAddress FromBytes(const std::uint8_t* bytes, std::size_t count, std::uint32_t scopeId = 0);
    // The address of an AF_INET or AF_INET6 socket address; nullopt for other families or null.
    static std::optional<IPAddress> FromSocketAddress(const sockaddr* address);

    AddressFamily Family() const { return family_; }
    // 4 or 16 bytes, in network order.
    std::vector<std::uint8_t> GetAddressBytes() const;
    std::uint32_t ScopeId() const { return scopeId_; }
    // 0.0.0.0 or ::
    bool IsUnspecified() const;
    // Dotted decimal; IPv6 compressed, followed by "%" and the scope when it has one.
    std::string ToString() const;

    bool operator==(const IPAddress&) const = default;

private:
    AddressFamily family_ = AddressFamily::InterNetwork;
    std::array<std::uint8_t, 16> bytes_{};  // IPv4 uses the first 4
    std::uint32_t scopeId_ = 0;
};

}  // namespace Platform::Http

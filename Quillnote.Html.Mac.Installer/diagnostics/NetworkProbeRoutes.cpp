/*
 * Classifies addresses by scope and describes local connectivity without sending traffic. Scope
 * maps one address to a range name. DescribeRoute connects a UDP socket, which only makes the
 * system choose a route and local address, and reports that local address's scope.
 * DescribeInterfaces lists each up, non-loopback interface with the distinct kinds of unicast
 * address it has.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"

#include "platform/http/NetworkInterface.h"
#include "platform/http/UdpSocket.h"

#include <algorithm>

namespace Quillnote::Html::Mac {

using namespace Platform::Http;

namespace {
// Nothing is ever sent there: only the route and the local address the system picks matter.
constexpr int kRoutePort = 443;
}  // namespace

std::string NetworkProbe::Scope(const std::optional<IPAddress>& address) {
    // An absent address, such as a socket with no known local address, is "unknown".
    if (!address) return "unknown";
    auto bytes = address->GetAddressBytes();
    if (address->Family() == AddressFamily::InterNetworkV6) {
        // The first 16 bits of the address. fe80::/10 is tested with mask 0xFFC0 and fc00::/7 with
        // 0xFE00, so fd12:: gives 0xFD12 & 0xFE00 = 0xFC00, which is unique-local.
        unsigned group = static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
        if ((group & 0xFFC0) == 0xFE80) return "link-local";
        if ((group & 0xFE00) == 0xFC00) return "unique-local";
        return "global";
    }
    unsigned a = bytes[0], b = bytes[1];
    // 10/8, 172.16/12 and 192.168/16 are private, 100.64/10 is shared and 169.254/16 is
    // link-local; every other IPv4 address is reported as "public".
    if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return "private";
    if (a == 100 && b >= 64 && b <= 127) return "shared (CGNAT)";
    if (a == 169 && b == 254) return "link-local";
    return "public";
}

std::string NetworkProbe::DescribeRoute(const IPAddress& target) {
    try {
        UdpSocket socket(target.Family());
        socket.Connect(target, kRoutePort);
        return "yes, from a " + Scope(socket.LocalAddress()) + " address";
    } catch (...) {
        // Any failure to connect, such as no route for that family, becomes "no, <description>"
        // instead of an exception.
        return "no, " + Describe(std::current_exception());
    }
}

std::string NetworkProbe::DescribeInterfaces() { return DescribeInterfaces(NetworkInterface::GetAllNetworkInterfaces()); }

std::string NetworkProbe::DescribeInterfaces(const std::vector<NetworkInterface>& interfaces) {
    std::string text;
    for (const auto& networkInterface : interfaces) {
        if (networkInterface.Status() != OperationalStatus::Up ||
            networkInterface.InterfaceType() == NetworkInterfaceType::Loopback)
            continue;
        // Each kind of address once, at its first place.
        std::vector<std::string> kinds;
        for (const auto& address : networkInterface.UnicastAddresses()) {
            // Kinds combine family and scope, so two private IPv4 addresses and one link-local
            // IPv6 address give "v4 private, v6 link-local".
            std::string kind = std::string(address.Family() == AddressFamily::InterNetworkV6 ? "v6 " : "v4 ") + Scope(address);
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(std::move(kind));
        }
        if (!text.empty()) text += '\n';
        // An interface with no unicast addresses still gets a line, ending at ": ".
        text += networkInterface.Name() + " " + ToString(networkInterface.InterfaceType()) + ": ";
        for (std::size_t i = 0; i < kinds.size(); ++i) text += (i == 0 ? "" : ", ") + kinds[i];
    }
    return text;
}

}  // namespace Quillnote::Html::Mac

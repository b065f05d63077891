#pragma once

#include "platform/http/IPAddress.h"

#include <string>
#include <vector>

namespace Platform::Http {

// Whether an interface can pass packets.
enum class OperationalStatus { Up = 1, Down = 2, Dormant = 5 };

// The link type of an interface, numbered as the IANA interface types are.
enum class NetworkInterfaceType {
    Unknown = 1,
    Ethernet = 6,
    TokenRing = 9,
    Fddi = 15,
    Ppp = 23,
    Loopback = 24,
    Slip = 28,
    Atm = 37,
    Wireless80211 = 71,
    Tunnel = 131,
};
// "Ethernet", "Wireless80211", "Loopback", "Tunnel", "Ppp", "Unknown"...; the number for a
// value without a name.
std::string ToString(NetworkInterfaceType type);

// One network interface of the machine, as it was when the list was taken.
class NetworkInterface {
public:
    NetworkInterface(std::string name, NetworkInterfaceType type, OperationalStatus status,
                     std::vector<IPAddress> unicastAddresses);

    // Every interface of the machine (of this network namespace), in the system's order.
    // SocketException when the system cannot list them.
    static std::vector<NetworkInterface> GetAllNetworkInterfaces();

    const std::string& Name() const { return name_; }
    NetworkInterfaceType InterfaceType() const { return type_; }
    OperationalStatus Status() const { return status_; }
    // In the system's order.
    const std::vector<IPAddress>& UnicastAddresses() const { return unicastAddresses_; }

private:
    std::string name_;
    NetworkInterfaceType type_;
    OperationalStatus status_;
    std::vector<IPAddress> unicastAddresses_;
};

}  // namespace Platform::Http

#include "platform/http/NetworkInterface.h"

#include "platform/http/SocketErrors.h"

// net/if.h before the kernel's headers, which then leave out what it defines.
#include <net/if.h>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace Platform::Http {

std::string ToString(NetworkInterfaceType type) {
    switch (type) {
    case NetworkInterfaceType::Unknown: return "Unknown";
    case NetworkInterfaceType::Ethernet: return "Ethernet";
    case NetworkInterfaceType::TokenRing: return "TokenRing";
    case NetworkInterfaceType::Fddi: return "Fddi";
    case NetworkInterfaceType::Ppp: return "Ppp";
    case NetworkInterfaceType::Loopback: return "Loopback";
    case NetworkInterfaceType::Slip: return "Slip";
    case NetworkInterfaceType::Atm: return "Atm";
    case NetworkInterfaceType::Wireless80211: return "Wireless80211";
    case NetworkInterfaceType::Tunnel: return "Tunnel";
    }
    return std::to_string(static_cast<int>(type));
}

NetworkInterface::NetworkInterface(std::string name, NetworkInterfaceType type, OperationalStatus status,
                                   std::vector<IPAddress> unicastAddresses)
    : name_(std::move(name)), type_(type), status_(status), unicastAddresses_(std::move(unicastAddresses)) {}

namespace {

// The kernel's link type (ARPHRD_...) through an ioctl, which, unlike /sys/class/net, answers for
// the caller's own network namespace.
NetworkInterfaceType TypeOf(int probe, const std::string& name) {
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(probe, SIOCGIFHWADDR, &request) != 0) return NetworkInterfaceType::Unknown;
    switch (request.ifr_hwaddr.sa_family) {
    case ARPHRD_ETHER: {
        // Wireless drivers answer the wireless-extensions name query; wired ones do not.
        iwreq wireless{};
        std::strncpy(wireless.ifr_name, name.c_str(), IFNAMSIZ - 1);
        return ioctl(probe, SIOCGIWNAME, &wireless) == 0 ? NetworkInterfaceType::Wireless80211
                                                         : NetworkInterfaceType::Ethernet;
    }
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return NetworkInterfaceType::Wireless80211;
    case ARPHRD_LOOPBACK: return NetworkInterfaceType::Loopback;
    case ARPHRD_PPP: return NetworkInterfaceType::Ppp;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP: return NetworkInterfaceType::Slip;
    case ARPHRD_ATM: return NetworkInterfaceType::Atm;
    case ARPHRD_IEEE802_TR: return NetworkInterfaceType::TokenRing;
    case ARPHRD_FDDI: return NetworkInterfaceType::Fddi;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    case ARPHRD_NONE:  // tun devices, WireGuard
        return NetworkInterfaceType::Tunnel;
    default: return NetworkInterfaceType::Unknown;
    }
}

// The kernel sets IFF_RUNNING while the operational state is up (or unknown, for drivers that
// do not track a carrier, such as loopback and tun).
OperationalStatus StatusOf(unsigned flags) {
    if ((flags & IFF_UP) && (flags & IFF_RUNNING)) return OperationalStatus::Up;
    if ((flags & IFF_UP) && (flags & IFF_DORMANT)) return OperationalStatus::Dormant;
    return OperationalStatus::Down;
}

}  // namespace

std::vector<NetworkInterface> NetworkInterface::GetAllNetworkInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) std::rethrow_exception(SocketErrors::FromErrno(errno));
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, freeifaddrs);
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) std::rethrow_exception(SocketErrors::FromErrno(errno));
    std::unique_ptr<int, void (*)(int*)> closeProbe(&probe, [](int* fd) { close(*fd); });

    // Links come first in the list, then their addresses: an interface takes the place of its first entry.
    std::vector<NetworkInterface> interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        std::string name = entry->ifa_name;
        auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                  [&](const NetworkInterface& known) { return known.Name() == name; });
        if (found == interfaces.end()) {
            interfaces.emplace_back(name, TypeOf(probe, name), StatusOf(entry->ifa_flags), std::vector<IPAddress>{});
            found = std::prev(interfaces.end());
        }
        if (auto address = IPAddress::FromSocketAddress(entry->ifa_addr)) found->unicastAddresses_.push_back(*address);
    }
    return interfaces;
}

}  // namespace Platform::Http

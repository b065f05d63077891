#pragma once

#include "platform/http/IPAddress.h"

#include <optional>

namespace Platform::Http {

// A datagram socket, used blocking. Connecting one sends nothing: the system only picks the
// route and the local address for the target, or fails when it has no route.
class UdpSocket {
public:
    // SocketException when the system cannot make the socket ("AddressFamilyNotSupported"...).
    explicit UdpSocket(AddressFamily family);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // SocketException when there is no route ("NetworkUnreachable"...).
    void Connect(const IPAddress& address, int port);
    // The local address the socket is bound to; none when the system reports none.
    std::optional<IPAddress> LocalAddress() const;

private:
    int fd_ = -1;
};

}  // namespace Platform::Http

/*
 * Wraps a POSIX UDP socket descriptor that is made close-on-exec. Connecting it sets a default
 * peer, after which the local address the system chose can be read. errno failures become
 * SocketExceptions.
 */
#include "platform/http/UdpSocket.h"

#include "platform/http/SocketErrors.h"
#include "platform/runtime/Exception.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform::Http {

UdpSocket::UdpSocket(AddressFamily family) {
    fd_ = socket(family == AddressFamily::InterNetwork ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) std::rethrow_exception(SocketErrors::FromErrno(errno));
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) close(fd_);
}

void UdpSocket::Connect(const IPAddress& address, int port) {
    if (port < 0 || port > 65535)
        throw Runtime::ArgumentOutOfRangeException("The port must be from 0 to 65535.", "port");
    sockaddr_storage target{};
    socklen_t length = 0;
    auto bytes = address.GetAddressBytes();
    if (address.Family() == AddressFamily::InterNetwork) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
        v4->sin_family = AF_INET;
        // Ports go in network byte order. The range check above keeps the cast lossless.
        v4->sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&v4->sin_addr, bytes.data(), bytes.size());
        length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        // The scope id carries the interface of a link-local IPv6 address.
        v6->sin6_scope_id = address.ScopeId();
        std::memcpy(&v6->sin6_addr, bytes.data(), bytes.size());
        length = sizeof(sockaddr_in6);
    }
    // connect on a datagram socket sends nothing. It fixes the peer and lets the system pick the
    // local address and port that LocalAddress reports.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&target), length) != 0)
        std::rethrow_exception(SocketErrors::FromErrno(errno));
}

std::optional<IPAddress> UdpSocket::LocalAddress() const {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // A getsockname failure gives no address instead of an exception.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    return IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&local));
}

}  // namespace Platform::Http

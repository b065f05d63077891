#pragma once

#include "platform/http/IPAddress.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"

#include <memory>

namespace Platform::Http {

class TcpSocketState;
class TlsClientStream;

// A TCP client socket of one address family, on the shared network I/O thread. Closing it (or
// destroying it) ends what is pending on it; nothing waits for that.
class TcpSocket {
public:
    // SocketException when the system cannot make the socket ("AddressFamilyNotSupported"...).
    explicit TcpSocket(AddressFamily family);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to one address. SocketException when the connection fails ("ConnectionRefused",
    // "NetworkUnreachable"...); when the token fires first the task ends cancelled at once.
    // ArgumentOutOfRangeException for a port outside 0 to 65535.
    Runtime::Task<void> ConnectAsync(const IPAddress& address, int port, Runtime::CancellationToken token);
    void Close();

private:
    friend class TlsClientStream;

    std::shared_ptr<TcpSocketState> state_;
};

}  // namespace Platform::Http

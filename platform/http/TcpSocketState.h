#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace Platform::Http {

// What a TcpSocket shares with its pending operations and with a TLS stream over it: the
// socket itself, used on the network I/O thread only (after it was opened).
class TcpSocketState {
public:
    explicit TcpSocketState(boost::asio::io_context& io) : Socket(io) {}

    boost::asio::ip::tcp::socket Socket;
};

}  // namespace Platform::Http

#pragma once

#include <boost/asio/io_context.hpp>

namespace Platform::Http {

// One I/O thread for the sockets and TLS streams that are not a handler's own (TcpSocket,
// TlsClientStream): started at first use, stopped at exit. Work on it must not block.
class NetworkIoThread {
public:
    NetworkIoThread() = delete;

    static boost::asio::io_context& Context();
};

}  // namespace Platform::Http

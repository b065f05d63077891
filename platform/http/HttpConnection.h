#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace Platform::Http {

// One connection of the socket handler: a TCP socket, with TLS over it for https, and the
// buffer of bytes read past the last parsed response header. Used on the handler's I/O thread
// only.
class HttpConnection {
public:
    using Socket = boost::asio::ip::tcp::socket;
    using TlsStream = boost::asio::ssl::stream<Socket>;

    // tlsContext null: plain TCP. Otherwise TLS with the host as server name and as the name
    // the certificate must carry (an address literal is matched against the certificate's
    // addresses instead).
    HttpConnection(boost::asio::io_context& io, std::string poolKey, boost::asio::ssl::context* tlsContext,
                   const std::string& host);

    const std::string& PoolKey() const { return poolKey_; }
    Socket& TcpSocket() { return tls_ ? tls_->next_layer() : *plain_; }
    TlsStream& Tls() { return *tls_; }
    boost::beast::flat_buffer& Buffer() { return buffer_; }

    // Calls f with the stream that carries HTTP: the TLS stream or the socket.
    template <typename F>
    decltype(auto) Visit(F&& f) {
        if (tls_) return f(*tls_);
        return f(*plain_);
    }

    // Closes the socket; pending operations end with operation_aborted.
    void Close();
    // For a pooled connection: open, nothing unread, and not closed by the peer.
    bool IsReusable();

    std::chrono::steady_clock::time_point IdleSince() const { return idleSince_; }
    void MarkIdle() { idleSince_ = std::chrono::steady_clock::now(); }

private:
    std::string poolKey_;
    std::optional<Socket> plain_;
    std::optional<TlsStream> tls_;
    boost::beast::flat_buffer buffer_;
    std::chrono::steady_clock::time_point idleSince_;
};

}  // namespace Platform::Http

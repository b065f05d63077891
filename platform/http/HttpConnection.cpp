/*
 * Creates the transport of one connection and checks whether an idle connection can carry another
 * request. A null TLS context gives a plain socket; otherwise the TLS stream is set up to verify
 * the host name, or the address for an address literal. IsReusable probes the socket without
 * blocking.
 */
#include "platform/http/HttpConnection.h"

#include "platform/http/AuthenticationException.h"

#include <boost/asio/ip/address.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace Platform::Http {

namespace asio = boost::asio;

HttpConnection::HttpConnection(asio::io_context& io, std::string poolKey, asio::ssl::context* tlsContext,
                               const std::string& host)
    : poolKey_(std::move(poolKey)) {
    if (!tlsContext) {
        plain_.emplace(io);
        return;
    }
    tls_.emplace(io, *tlsContext);
    SSL* ssl = tls_->native_handle();
    boost::system::error_code notAddress;
    // An error here means the host is not an address literal, so the name branch is taken.
    asio::ip::make_address(host, notAddress);
    bool ok = true;
    if (notAddress) {
        // Server name indication, and the name the certificate has to carry.
        ok = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
    } else {
        // An address literal gets no server name; the certificate is matched against its addresses
        // instead.
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    }
    if (!ok) throw AuthenticationException("The host name '" + host + "' cannot be used for TLS.");
}

void HttpConnection::Close() {
    boost::system::error_code ignored;
    TcpSocket().close(ignored);
}

bool HttpConnection::IsReusable() {
    auto& socket = TcpSocket();
    // Bytes left in the buffer mean the previous response was not fully consumed.
    if (!socket.is_open() || buffer_.size() != 0) return false;
    boost::system::error_code error;
    if (socket.available(error) != 0 || error) return false;
    // A peek that would block means the peer has neither sent anything nor closed.
    char probe = 0;
    socket.non_blocking(true, error);
    if (error) return false;
    // Data or an end of stream makes the peek succeed or fail with another error; only would_block
    // means the connection is quiet and still open.
    socket.receive(asio::buffer(&probe, 1), Socket::message_peek, error);
    boost::system::error_code ignored;
    // Blocking mode is restored whatever the peek returned.
    socket.non_blocking(false, ignored);
    return error == asio::error::would_block;
}

}  // namespace Platform::Http

/*
 * Opens one connection for the pool and reports it once through done. The host is resolved unless
 * it is an address literal, the socket connects to the first endpoint that answers, and for TLS
 * there is an optional proxy tunnel followed by the handshake. One connect-timeout timer runs
 * across all of these steps. Every asynchronous callback holds the connector and returns early
 * once finished_ is set, so callbacks arriving after Finish, Cancel or the time-out do nothing.
 * done receives the connection only on success; on failure the connection is closed and done
 * receives the error.
 */
#include "platform/http/HttpConnector.h"

#include "platform/http/HttpConnection.h"
#include "platform/http/HttpConnectionPool.h"
#include "platform/http/HttpProxyTunnel.h"
#include "platform/http/HttpSendErrors.h"
#include "platform/http/HttpTlsHandshake.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>

#include <utility>

namespace Platform::Http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Runtime::TimeSpan;

std::shared_ptr<HttpConnector> HttpConnector::Start(std::shared_ptr<HttpConnectionPool> pool, std::string poolKey,
                                                    std::string host, int port, bool tls,
                                                    std::optional<HttpProxyRoute> proxy, Done done) {
    std::shared_ptr<HttpConnector> connector(new HttpConnector(std::move(pool), std::move(poolKey), std::move(host), port,
                                                               tls, std::move(proxy), std::move(done)));
    connector->Begin();
    return connector;
}

HttpConnector::HttpConnector(std::shared_ptr<HttpConnectionPool> pool, std::string poolKey, std::string host, int port,
                             bool tls, std::optional<HttpProxyRoute> proxy, Done done)
    : pool_(std::move(pool)),
      poolKey_(std::move(poolKey)),
      host_(std::move(host)),
      port_(port),
      tls_(tls),
      proxy_(std::move(proxy)),
      done_(std::move(done)),
      resolver_(pool_->Io()),
      timer_(pool_->Io()) {}

void HttpConnector::Begin() {
    // The timer is started once and is not restarted, so it bounds the resolve, connect, tunnel,
    // retry and handshake together.
    TimeSpan timeout = pool_->Settings().ConnectTimeout;
    if (timeout != TimeSpan::Infinite) {
        timer_.expires_after(timeout.ToChrono());
        auto self = shared_from_this();
        timer_.async_wait([self](const boost::system::error_code& error) {
            // Stop's cancel wakes the wait with an error, which is ignored here.
            if (!error) self->OnTimeout();
        });
    }
    try {
        // The connection's constructor throws when the host cannot be set up for TLS; that is
        // reported as TlsSetupFailed before any network work starts.
        connection_ = std::make_shared<HttpConnection>(pool_->Io(), poolKey_, tls_ ? &pool_->TlsContext() : nullptr, host_);
    } catch (...) {
        return Finish(HttpSendErrors::TlsSetupFailed(std::current_exception()));
    }
    boost::system::error_code notAddress;
    auto address = asio::ip::make_address(ConnectHost(), notAddress);
    // An address literal skips the resolver and goes straight to connecting.
    if (!notAddress) {
        endpoints_ = {tcp::endpoint(address, static_cast<unsigned short>(ConnectPort()))};
        ConnectToEndpoints();
        return;
    }
    auto self = shared_from_this();
    resolver_.async_resolve(ConnectHost(), std::to_string(ConnectPort()),
                            [self](const boost::system::error_code& error, const tcp::resolver::results_type& results) {
                                self->OnResolved(error, results);
                            });
}

void HttpConnector::OnResolved(const boost::system::error_code& error, const tcp::resolver::results_type& results) {
    // The time-out or a cancel may already have finished the connector while the lookup was
    // pending.
    if (finished_) return;
    if (error) return Finish(HttpSendErrors::ConnectFailed(error, Endpoint()));
    endpoints_.clear();
    for (const auto& entry : results) endpoints_.push_back(entry.endpoint());
    ConnectToEndpoints();
}

void HttpConnector::ConnectToEndpoints() {
    // The first address that answers wins.
    // Every pending operation holds the connection: a failure or cancellation may drop it meanwhile.
    auto self = shared_from_this();
    asio::async_connect(connection_->TcpSocket(), endpoints_,
                        [self, connection = connection_](const boost::system::error_code& error, const tcp::endpoint&) {
                            self->OnConnected(error);
                        });
}

void HttpConnector::OnConnected(const boost::system::error_code& error) {
    if (finished_) return;
    if (error) return Finish(HttpSendErrors::ConnectFailed(error, Endpoint()));
    boost::system::error_code ignored;
    connection_->TcpSocket().set_option(tcp::no_delay(true), ignored);
    // A plain connection is done as soon as TCP connects; the tunnel step is reached only for TLS.
    if (!tls_) return Finish(nullptr);
    if (proxy_) return OpenTunnel();
    StartTls();
}

void HttpConnector::OpenTunnel() {
    auto self = shared_from_this();
    HttpProxyTunnel::Start(
        connection_, host_ + ":" + std::to_string(port_), proxyAuthorization_, pool_->Settings().MaxResponseHeadersLength,
        [self](HttpProxyTunnel::Answer answer, std::exception_ptr error) {
            if (self->finished_) return;
            if (error) return self->Finish(std::move(error));
            if (answer.Status / 100 == 2) return self->StartTls();
            // The credentials are tried only once: a second 407, or a null BasicAuthorization,
            // ends with ProxyTunnelFailed carrying that status.
            if (answer.Status == 407 && answer.OffersBasic && !self->proxyAuthorization_) {
                // Asked once more with the proxy's credentials, on a new connection: proxies
                // tend to close the one they refused.
                self->proxyAuthorization_ = self->proxy_->BasicAuthorization();
                if (self->proxyAuthorization_) {
                    self->connection_->Close();
                    // The retry reuses endpoints_ without resolving again, and it runs under the
                    // original timer.
                    self->connection_ = std::make_shared<HttpConnection>(self->pool_->Io(), self->poolKey_,
                                                                         &self->pool_->TlsContext(), self->host_);
                    return self->ConnectToEndpoints();
                }
            }
            self->Finish(HttpSendErrors::ProxyTunnelFailed(self->proxy_->Endpoint(), answer.Status));
        });
}

void HttpConnector::StartTls() {
    auto self = shared_from_this();
    HttpTlsHandshake::Start(connection_, [self](std::exception_ptr handshakeError) {
        if (!self->finished_) self->Finish(std::move(handshakeError));
    });
}

void HttpConnector::OnTimeout() {
    if (finished_) return;
    Finish(HttpSendErrors::ConnectTimedOut(Endpoint(), pool_->Settings().ConnectTimeout));
}

void HttpConnector::Finish(std::exception_ptr error) {
    if (finished_) return;
    // done_ and connection_ are moved out before Stop, so Stop does not close a connection that
    // succeeded.
    auto done = std::move(done_);
    auto connection = std::move(connection_);
    Stop();
    if (error && connection) {
        connection->Close();
        connection.reset();
    }
    if (done) done(std::move(connection), std::move(error));
}

void HttpConnector::Cancel() {
    // With done cleared, nothing is reported; Stop sets finished_ and closes the connection, so
    // pending operations end and their callbacks return early.
    done_ = nullptr;
    Stop();
}

void HttpConnector::Stop() {
    finished_ = true;
    timer_.cancel();
    // The socket operations and handshake still pending end when Stop closes the connection just
    // below.
    resolver_.cancel();
    if (connection_) {
        connection_->Close();
        connection_.reset();
    }
}

}  // namespace Platform::Http

#pragma once

#include "platform/http/HttpProxyRoute.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Http {

class HttpConnection;
class HttpConnectionPool;

// A new connection for one request, on the handler's I/O thread: name lookup (none for an
// address), TCP connect to the first address that answers, and the TLS handshake for https,
// all within the handler's connect time-out. Through a proxy, the lookup and connect are the
// proxy's, and https goes through a tunnel (HttpProxyTunnel) before the handshake with the
// server; a Basic challenge for the tunnel is answered once, on a new connection.
class HttpConnector : public std::enable_shared_from_this<HttpConnector> {
public:
    // Gets the connection, or the error the handler reports (and no connection).
    using Done = std::function<void(std::shared_ptr<HttpConnection> connection, std::exception_ptr error)>;

    // done is called once, possibly before Start returns, unless the connector is cancelled.
    // host and port: the server's; proxy: the way to it, none to go direct.
    static std::shared_ptr<HttpConnector> Start(std::shared_ptr<HttpConnectionPool> pool, std::string poolKey,
                                                std::string host, int port, bool tls,
                                                std::optional<HttpProxyRoute> proxy, Done done);
    HttpConnector(const HttpConnector&) = delete;
    HttpConnector& operator=(const HttpConnector&) = delete;

    // Stops at once: the connection being made is closed and done is never called.
    void Cancel();

private:
    HttpConnector(std::shared_ptr<HttpConnectionPool> pool, std::string poolKey, std::string host, int port, bool tls,
                  std::optional<HttpProxyRoute> proxy, Done done);

    void Begin();
    void OnResolved(const boost::system::error_code& error,
                    const boost::asio::ip::tcp::resolver::results_type& results);
    void ConnectToEndpoints();
    void OnConnected(const boost::system::error_code& error);
    void OpenTunnel();
    void StartTls();
    void OnTimeout();
    void Finish(std::exception_ptr error);
    void Stop();
    // What is connected to: the proxy, or the server.
    const std::string& ConnectHost() const { return proxy_ ? proxy_->Host() : host_; }
    int ConnectPort() const { return proxy_ ? proxy_->Port() : port_; }
    std::string Endpoint() const { return ConnectHost() + ":" + std::to_string(ConnectPort()); }

    // All of it the I/O thread's.
    std::shared_ptr<HttpConnectionPool> pool_;
    std::string poolKey_;
    std::string host_;
    int port_;
    bool tls_;
    std::optional<HttpProxyRoute> proxy_;
    std::optional<std::string> proxyAuthorization_;  // sent with the tunnel request, once asked for
    Done done_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer timer_;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints_;
    std::shared_ptr<HttpConnection> connection_;
    bool finished_ = false;
};

}  // namespace Platform::Http

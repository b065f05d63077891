#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Http {

class HttpConnection;
class HttpConnectionPool;

// A new connection for one request, on the handler's I/O thread: name lookup (none for an
// address), TCP connect to the first address that answers, and the TLS handshake for https,
// all within the handler's connect time-out.
class HttpConnector : public std::enable_shared_from_this<HttpConnector> {
public:
    // Gets the connection, or the error the handler reports (and no connection).
    using Done = std::function<void(std::shared_ptr<HttpConnection> connection, std::exception_ptr error)>;

    // done is called once, possibly before Start returns, unless the connector is cancelled.
    static std::shared_ptr<HttpConnector> Start(std::shared_ptr<HttpConnectionPool> pool, std::string poolKey,
                                                std::string host, int port, bool tls, Done done);
    HttpConnector(const HttpConnector&) = delete;
    HttpConnector& operator=(const HttpConnector&) = delete;

    // Stops at once: the connection being made is closed and done is never called.
    void Cancel();

private:
    HttpConnector(std::shared_ptr<HttpConnectionPool> pool, std::string poolKey, std::string host, int port, bool tls,
                  Done done);

    void Begin();
    void OnResolved(const boost::system::error_code& error,
                    const boost::asio::ip::tcp::resolver::results_type& results);
    void ConnectToEndpoints();
    void OnConnected(const boost::system::error_code& error);
    void OnTimeout();
    void Finish(std::exception_ptr error);
    void Stop();
    std::string Endpoint() const { return host_ + ":" + std::to_string(port_); }

    // All of it the I/O thread's.
    std::shared_ptr<HttpConnectionPool> pool_;
    std::string poolKey_;
    std::string host_;
    int port_;
    bool tls_;
    Done done_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer timer_;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints_;
    std::shared_ptr<HttpConnection> connection_;
    bool finished_ = false;
};

}  // namespace Platform::Http

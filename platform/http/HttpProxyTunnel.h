#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Http {

class HttpConnection;

// The request for a tunnel on a new connection to an HTTP proxy, on the handler's I/O thread:
// "CONNECT host:port" written on the TCP socket (beneath the connection's TLS, which starts
// once the tunnel stands), and the proxy's answer read up to the end of its header.
class HttpProxyTunnel {
public:
    HttpProxyTunnel() = delete;

    struct Answer {
        int Status = 0;           // 2xx: the tunnel stands
        bool OffersBasic = false;  // a 407 whose Proxy-Authenticate offers Basic
    };
    // The proxy's answer, or the error the handler reports (writing, reading, a malformed answer,
    // bytes after a 2xx header) and no answer.
    using Done = std::function<void(Answer answer, std::exception_ptr error)>;

    // authority: the server's "host:port"; authorization: a Proxy-Authorization value to send.
    // The connection is held until done.
    static void Start(const std::shared_ptr<HttpConnection>& connection, const std::string& authority,
                      const std::optional<std::string>& authorization, int maxHeadersLength, Done done);
};

}  // namespace Platform::Http

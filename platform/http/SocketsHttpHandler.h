#pragma once

#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/HttpMessageHandler.h"
#include "platform/runtime/TimeSpan.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Platform::Http {

class HttpConnectionPool;

// An HTTP/1.1 handler over TCP sockets (Boost.Asio, Boost.Beast) and TLS (OpenSSL with the
// system's trusted certificates and host-name verification):
// - keep-alive connections are pooled per server and reused;
// - redirects are followed (up to MaxAutomaticRedirections, never from https to http);
// - bodies are passed on as they are, with no content decoding;
// - SendAsync completes at the response header; the body is the content's stream, read while
//   it arrives;
// - the response reports the HTTP version the server used (1.0 or 1.1);
// - with a Proxy (and UseProxy on), a request the proxy does not bypass goes through it: http
//   in absolute form, https in a CONNECT tunnel with TLS to the server inside; a Basic
//   challenge of the proxy (407) is answered once with the proxy's credentials; a tunnel the
//   proxy will not open fails naming the proxy's host, port and status, never its credentials.
//   This layer knows no system settings: without a Proxy it goes direct;
// - failures are HttpRequestException: inner SocketException for name lookup and connect
//   ("HostNotFound", "ConnectionRefused", "TimedOut"...), AuthenticationException for TLS;
// - the token cancels at every step; Dispose ends requests in flight (cancelled) and bodies
//   being received (ObjectDisposedException).
// It has one I/O thread of its own, started with its first request.
class SocketsHttpHandler : public HttpMessageHandler {
public:
    SocketsHttpHandler() = default;
    ~SocketsHttpHandler() override;

    // Settings can change only before the first request (InvalidOperationException afterwards).
    // Name lookup, connect and TLS handshake of a new connection together (Infinite by default).
    Runtime::TimeSpan ConnectTimeout() const { return settings_.ConnectTimeout; }
    void SetConnectTimeout(Runtime::TimeSpan timeout);
    bool AllowAutoRedirect() const { return settings_.AllowAutoRedirect; }
    void SetAllowAutoRedirect(bool allow);
    int MaxAutomaticRedirections() const { return settings_.MaxAutomaticRedirections; }
    void SetMaxAutomaticRedirections(int count);
    // How long an unused connection stays in the pool (1 minute by default).
    Runtime::TimeSpan PooledConnectionIdleTimeout() const { return settings_.PooledConnectionIdleTimeout; }
    void SetPooledConnectionIdleTimeout(Runtime::TimeSpan timeout);
    // The longest response header accepted, in bytes (64 KiB by default).
    int MaxResponseHeadersLength() const { return settings_.MaxResponseHeadersLength; }
    void SetMaxResponseHeadersLength(int bytes);
    // Whether requests may go through Proxy (on by default).
    bool UseProxy() const { return settings_.UseProxy; }
    void SetUseProxy(bool use);
    // The proxy chooser, with the proxy's credentials (none by default: direct).
    const std::shared_ptr<IWebProxy>& Proxy() const { return settings_.Proxy; }
    void SetProxy(std::shared_ptr<IWebProxy> proxy);

    Runtime::Task<std::shared_ptr<HttpResponseMessage>> SendAsync(std::shared_ptr<HttpRequestMessage> request,
                                                                  Runtime::CancellationToken token) override;
    void Dispose() override;

private:
    void CheckModifiable() const;
    std::shared_ptr<HttpConnectionPool> Pool();

    HttpConnectionSettings settings_;
    mutable std::mutex mutex_;
    std::shared_ptr<HttpConnectionPool> pool_;
    std::atomic<bool> disposed_{false};
};

}  // namespace Platform::Http

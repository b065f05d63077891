/*
 * Configures and drives the HTTP handler. Setters with a range check test their value first, then
 * refuse once the handler is disposed or its connection pool exists. The first SendAsync makes the
 * pool from settings_, which freezes them. SendAsync checks the request, reads any body into bytes
 * and starts an HttpSendOperation on the pool. Dispose acts once and disposes the pool.
 */
#include "platform/http/SocketsHttpHandler.h"

#include "platform/http/HttpConnectionPool.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpSendOperation.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Exception.h"

namespace Platform::Http {

using namespace Platform::Runtime;
using Response = std::shared_ptr<HttpResponseMessage>;

SocketsHttpHandler::~SocketsHttpHandler() { Dispose(); }

// Shared guard of every setter. A disposed handler is reported before a started one, and pool_ is
// read under mutex_ just as Pool() writes it.
void SocketsHttpHandler::CheckModifiable() const {
    std::lock_guard lock(mutex_);
    if (disposed_) throw ObjectDisposedException("SocketsHttpHandler");
    if (pool_)
        throw InvalidOperationException(
            "This instance has already started one or more requests. Properties can only be modified before sending the first request.");
}

void SocketsHttpHandler::SetConnectTimeout(TimeSpan timeout) {
    // The value is checked before CheckModifiable, so a bad value gives
    // ArgumentOutOfRangeException even on a disposed or started handler. Zero is refused here,
    // unlike the idle timeout.
    if (timeout != TimeSpan::Infinite && timeout <= TimeSpan::Zero)
        throw ArgumentOutOfRangeException("The time-out must be positive or Infinite.", "timeout");
    CheckModifiable();
    settings_.ConnectTimeout = timeout;
}

void SocketsHttpHandler::SetAllowAutoRedirect(bool allow) {
    CheckModifiable();
    settings_.AllowAutoRedirect = allow;
}

void SocketsHttpHandler::SetMaxAutomaticRedirections(int count) {
    if (count <= 0) throw ArgumentOutOfRangeException("The value must be greater than 0.", "count");
    CheckModifiable();
    settings_.MaxAutomaticRedirections = count;
}

void SocketsHttpHandler::SetPooledConnectionIdleTimeout(TimeSpan timeout) {
    if (timeout != TimeSpan::Infinite && timeout < TimeSpan::Zero)
        throw ArgumentOutOfRangeException("The time-out must be zero or more, or Infinite.", "timeout");
    CheckModifiable();
    settings_.PooledConnectionIdleTimeout = timeout;
}

void SocketsHttpHandler::SetMaxResponseHeadersLength(int bytes) {
    if (bytes <= 0) throw ArgumentOutOfRangeException("The value must be greater than 0.", "bytes");
    CheckModifiable();
    settings_.MaxResponseHeadersLength = bytes;
}

void SocketsHttpHandler::SetUseProxy(bool use) {
    CheckModifiable();
    settings_.UseProxy = use;
}

void SocketsHttpHandler::SetProxy(std::shared_ptr<IWebProxy> proxy) {
    CheckModifiable();
    settings_.Proxy = std::move(proxy);
}

// Makes the pool lazily under the lock, so concurrent first requests share one pool. From then on,
// CheckModifiable refuses every setter.
std::shared_ptr<HttpConnectionPool> SocketsHttpHandler::Pool() {
    std::lock_guard lock(mutex_);
    if (disposed_) throw ObjectDisposedException("SocketsHttpHandler");
    if (!pool_) pool_ = HttpConnectionPool::Create(settings_);
    return pool_;
}

// Every failure, even a null request, comes back as a faulted task from the catch at the end,
// never as a throw from this call.
Task<Response> SocketsHttpHandler::SendAsync(std::shared_ptr<HttpRequestMessage> request, CancellationToken token) {
    try {
        if (!request) throw MissingArgumentException("request");
        const auto& uri = request->RequestUri();
        if (!uri)
            throw InvalidOperationException(
                "An invalid request URI was provided. Either the request URI must be an absolute URI or BaseAddress must be set.");
        if (uri->Scheme() != "http" && uri->Scheme() != "https")
            throw NotSupportedException("The '" + uri->Scheme() + "' scheme is not supported.");
        // For example, version 2.0 with RequestVersionOrLower passes. Version 2.0 with any other
        // policy fails here, while 1.1 or 1.0 pass with any policy.
        if (request->Version() >= HttpVersion::Version20() &&
            request->VersionPolicy() != HttpVersionPolicy::RequestVersionOrLower)
            throw HttpRequestException("Requesting HTTP version " + request->Version().ToString() +
                                       " with version policy other than RequestVersionOrLower is not supported: this "
                                       "handler speaks HTTP/1.1.");
        // The pool is made before the cancellation check, so even a request that is already
        // cancelled freezes the settings.
        auto pool = Pool();
        if (token.IsCancellationRequested()) return Task<Response>::FromCanceled();
        const auto& content = request->Content();
        if (!content) return HttpSendOperation::Start(pool, std::move(request), std::nullopt, token);
        // The body is sent with its length, so it is read first.
        return Async::Unwrap(content->ReadAsByteArrayAsync(token).ContinueWith(
            [pool, request, token](Task<std::vector<uint8_t>> body) {
                // A failed read surfaces from body.Get() inside the continuation, before any send
                // is started.
                return HttpSendOperation::Start(pool, request, body.Get(), token);
            }));
    } catch (...) {
        return Task<Response>::FromException(std::current_exception());
    }
}

void SocketsHttpHandler::Dispose() {
    std::shared_ptr<HttpConnectionPool> pool;
    {
        std::lock_guard lock(mutex_);
        // The exchange under the lock lets only the first call go on. pool_ is copied so the pool
        // is disposed after the lock is released, with mutex_ not held during its shutdown.
        if (disposed_.exchange(true)) return;
        pool = pool_;
    }
    if (pool) pool->Dispose();
}

}  // namespace Platform::Http

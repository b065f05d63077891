#pragma once

#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpMessageHandler.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Platform::Http {

// When a send completes: once the whole body has been read into memory, or as soon as the
// response headers are there (the body is then read as a stream).
enum class HttpCompletionOption { ResponseContentRead, ResponseHeadersRead };

// Sends requests through a message handler, with an overall time-out per send (100 s unless
// changed; Infinite switches it off) and headers added to every request.
class HttpClient {
public:
    static constexpr Runtime::TimeSpan DefaultTimeout = Runtime::TimeSpan::FromSeconds(100);

    // A client over a new SocketsHttpHandler that it owns.
    HttpClient();
    // With disposeHandler, disposing the client disposes the handler.
    explicit HttpClient(std::shared_ptr<HttpMessageHandler> handler, bool disposeHandler = true);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The settings below can be changed only before the first request
    // (InvalidOperationException afterwards).
    Runtime::TimeSpan Timeout() const { return timeout_; }
    // ArgumentOutOfRangeException for zero or a negative span other than Infinite.
    void SetTimeout(Runtime::TimeSpan timeout);
    int64_t MaxResponseContentBufferSize() const { return maxResponseContentBufferSize_; }
    void SetMaxResponseContentBufferSize(int64_t size);
    // Added to each request that does not carry a header of the same name.
    HttpHeaders& DefaultRequestHeaders() { return defaultRequestHeaders_; }

    // The time-out turns into TaskCanceledException (inner: TimeoutException); the caller's
    // token into an operation-cancelled error. A request can be sent once.
    Runtime::Task<std::shared_ptr<HttpResponseMessage>> SendAsync(
        std::shared_ptr<HttpRequestMessage> request,
        HttpCompletionOption completionOption = HttpCompletionOption::ResponseContentRead,
        Runtime::CancellationToken token = {});
    Runtime::Task<std::shared_ptr<HttpResponseMessage>> SendAsync(std::shared_ptr<HttpRequestMessage> request,
                                                                  Runtime::CancellationToken token);
    Runtime::Task<std::shared_ptr<HttpResponseMessage>> GetAsync(
        const std::string& uri, HttpCompletionOption completionOption = HttpCompletionOption::ResponseContentRead,
        Runtime::CancellationToken token = {});

    const std::shared_ptr<HttpMessageHandler>& Handler() const { return handler_; }

    // Cancels every send in progress.
    void CancelPendingRequests();
    void Dispose();

private:
    void CheckModifiable() const;

    std::shared_ptr<HttpMessageHandler> handler_;
    bool disposeHandler_;
    Runtime::TimeSpan timeout_ = DefaultTimeout;
    int64_t maxResponseContentBufferSize_ = INT32_MAX;
    HttpHeaders defaultRequestHeaders_{HttpHeaderKind::Request};
    std::atomic<bool> started_{false};
    std::atomic<bool> disposed_{false};
    std::mutex pendingMutex_;
    std::shared_ptr<Runtime::CancellationTokenSource> pending_;
};

}  // namespace Platform::Http

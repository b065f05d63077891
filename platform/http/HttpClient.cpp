/*
 * Sends requests through a message handler, adding the client's default headers and giving each
 * send one result state that its continuations complete. Each send links the caller's token, the
 * client-wide pending source and the time-out into one cancellation source, which is disposed
 * exactly once on whichever path ends the send. Errors raised while setting up come back as a
 * faulted task rather than as a throw, and every later failure passes through the shared fail
 * lambda, which turns a time-out into its own error. Settings may change only until the first send
 * sets started_, and CancelPendingRequests swaps in a fresh pending source, so sends begun
 * afterwards are not cancelled.
 */
#include "platform/http/HttpClient.h"

#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/TaskState.h"

namespace Platform::Http {

using namespace Platform::Runtime;

namespace {

using Response = std::shared_ptr<HttpResponseMessage>;

// What a cancelled send reports: the configured time-out gets a message of its own.
std::exception_ptr Translate(std::exception_ptr error, const CancellationToken& callerToken,
                             const CancellationTokenSource& linked, const CancellationTokenSource& pending,
                             TimeSpan timeout) {
    if (!Errors::Is<OperationCanceledException>(error)) return error;
    // A time-out is found by elimination: the linked source was cancelled, neither the caller's
    // token nor the pending source was, and a finite time-out was set. After Dispose or
    // CancelPendingRequests the pending source is cancelled, so the original error passes through
    // unchanged.
    bool timedOut = linked.IsCancellationRequested() && !callerToken.IsCancellationRequested() &&
                    !pending.IsCancellationRequested() && timeout != TimeSpan::Infinite;
    if (!timedOut) return error;
    auto inner = std::make_exception_ptr(TimeoutException("The operation was canceled.", error));
    return std::make_exception_ptr(TaskCanceledException("The request was canceled due to the configured HttpClient.Timeout of " +
                                                             FormatSecondsUpTo3Decimals(timeout) + " seconds elapsing.",
                                                         inner));
}

}  // namespace

HttpClient::HttpClient() : HttpClient(std::make_shared<SocketsHttpHandler>(), true) {}

HttpClient::HttpClient(std::shared_ptr<HttpMessageHandler> handler, bool disposeHandler)
    : handler_(std::move(handler)), disposeHandler_(disposeHandler), pending_(std::make_shared<CancellationTokenSource>()) {
    if (!handler_) throw MissingArgumentException("handler");
}

HttpClient::~HttpClient() { Dispose(); }

void HttpClient::CheckModifiable() const {
    if (disposed_) throw ObjectDisposedException("HttpClient");
    if (started_)
        throw InvalidOperationException(
            "This instance has already started one or more requests. Properties can only be modified before sending the first request.");
}

void HttpClient::SetTimeout(TimeSpan timeout) {
    // The range check comes before CheckModifiable, so an invalid span reports the range error
    // even on a started or disposed client.
    if (timeout != TimeSpan::Infinite && timeout <= TimeSpan::Zero)
        throw ArgumentOutOfRangeException("The time-out must be positive or Infinite.", "timeout");
    CheckModifiable();
    timeout_ = timeout;
}

void HttpClient::SetMaxResponseContentBufferSize(int64_t size) {
    // The upper bound is INT32_MAX: 2147483647 is accepted and 2147483648 is rejected.
    if (size <= 0 || size > INT32_MAX)
        throw ArgumentOutOfRangeException("The buffer size must be from 1 to 2147483647.", "size");
    CheckModifiable();
    maxResponseContentBufferSize_ = size;
}

Task<Response> HttpClient::SendAsync(std::shared_ptr<HttpRequestMessage> request, CancellationToken token) {
    return SendAsync(std::move(request), HttpCompletionOption::ResponseContentRead, token);
}

Task<Response> HttpClient::GetAsync(const std::string& uri, HttpCompletionOption completionOption, CancellationToken token) {
    // Anything thrown while the request is being built reaches the caller as a faulted task, not
    // as an exception.
    try {
        return SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), uri), completionOption, token);
    } catch (...) {
        return Task<Response>::FromException(std::current_exception());
    }
}

Task<Response> HttpClient::SendAsync(std::shared_ptr<HttpRequestMessage> request, HttpCompletionOption completionOption,
                                     CancellationToken token) {
    auto result = std::make_shared<TaskState<Response>>();
    std::shared_ptr<CancellationTokenSource> pending;
    std::shared_ptr<CancellationTokenSource> linked;
    try {
        if (disposed_) throw ObjectDisposedException("HttpClient");
        if (!request) throw MissingArgumentException("request");
        // started_ is set only after the disposed, null and already-sent checks pass, so a send
        // rejected by any of them does not freeze the settings.
        if (!request->MarkAsSent())
            throw InvalidOperationException(
                "The request message was already sent. Cannot send the same request message multiple times.");
        started_ = true;
        // A default header is added only when the request has no header of that name, so the
        // request's own values always win.
        for (const auto& header : defaultRequestHeaders_.Entries())
            if (!request->Headers().Contains(header.Name)) request->Headers().TryAddWithoutValidation(header.Name, header.Values);
        {
            std::lock_guard lock(pendingMutex_);
            // The current pending source is copied under the lock, so a concurrent
            // CancelPendingRequests either cancels this send or leaves it linked to the replaced
            // source.
            pending = pending_;
        }
        linked = CancellationTokenSource::CreateLinked({token, pending->Token()});
        // The timer starts before the handler is called, so the time-out covers the handler's work
        // and, with ResponseContentRead, the buffering of the body.
        if (timeout_ != TimeSpan::Infinite) linked->CancelAfter(timeout_);
    } catch (...) {
        result->TrySetFromError(std::current_exception());
        return Task<Response>(result);
    }

    // The continuations capture copies of these values and do not capture this, so they never read
    // the client's members.
    TimeSpan timeout = timeout_;
    int64_t maxBuffer = maxResponseContentBufferSize_;
    auto fail = [result, token, linked, pending, timeout](std::exception_ptr error) {
        linked->Dispose();
        result->TrySetFromError(Translate(std::move(error), token, *linked, *pending, timeout));
    };

    Task<Response> sent;
    try {
        // A handler that throws synchronously ends the send the same way as a handler whose task
        // faults.
        sent = handler_->SendAsync(request, linked->Token());
    } catch (...) {
        fail(std::current_exception());
        return Task<Response>(result);
    }
    sent.ContinueWith([result, linked, fail, completionOption, maxBuffer](Task<Response> done) {
        Response response;
        try {
            response = done.Get();
            if (!response) throw InvalidOperationException("The handler did not return a response message.");
        } catch (...) {
            return fail(std::current_exception());
        }
        // With ResponseHeadersRead the linked source is disposed here, so neither the time-out nor
        // the caller's token covers the later reading of the body.
        if (completionOption == HttpCompletionOption::ResponseHeadersRead) {
            linked->Dispose();
            result->TrySetResult(response);
            return;
        }
        // The body is buffered up to maxBuffer under the same linked token, so a time-out can
        // still end the send at this stage.
        response->Content()->LoadIntoBufferAsync(maxBuffer, linked->Token()).ContinueWith([result, linked, fail, response](Task<void> loaded) {
            try {
                loaded.Get();
            } catch (...) {
                // The caller never receives this response, so it is disposed here before the error
                // is reported.
                response->Dispose();
                return fail(std::current_exception());
            }
            linked->Dispose();
            result->TrySetResult(response);
        });
    });
    return Task<Response>(result);
}

void HttpClient::CancelPendingRequests() {
    std::shared_ptr<CancellationTokenSource> previous;
    {
        std::lock_guard lock(pendingMutex_);
        // The swap happens under the lock and the cancel outside it; sends started after the swap
        // link to the new source and are not cancelled.
        previous = std::exchange(pending_, std::make_shared<CancellationTokenSource>());
    }
    previous->Cancel();
}

void HttpClient::Dispose() {
    // exchange makes the body run once, whether Dispose is called explicitly or from the
    // destructor.
    if (disposed_.exchange(true)) return;
    std::shared_ptr<CancellationTokenSource> pending;
    {
        std::lock_guard lock(pendingMutex_);
        pending = pending_;
    }
    pending->Cancel();
    if (disposeHandler_) handler_->Dispose();
}

}  // namespace Platform::Http

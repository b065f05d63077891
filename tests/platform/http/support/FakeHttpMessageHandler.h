#pragma once

#include "platform/http/HttpMessageHandler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Http::Testing {

// A message handler that answers every request with what a function makes of it (or the error
// it throws), and records the URLs it was asked for.
class FakeHttpMessageHandler : public HttpMessageHandler {
public:
    using Responder = std::function<std::shared_ptr<HttpResponseMessage>(HttpRequestMessage&, Runtime::CancellationToken)>;

    explicit FakeHttpMessageHandler(Responder responder) : responder_(std::move(responder)) {}

    Runtime::Task<std::shared_ptr<HttpResponseMessage>> SendAsync(std::shared_ptr<HttpRequestMessage> request,
                                                                  Runtime::CancellationToken token) override;
    void Dispose() override { disposed_ = true; }

    bool IsDisposed() const { return disposed_; }
    std::vector<std::string> RequestedUrls() const;

    // A response with the status and a body that the scripted stream delivers.
    static std::shared_ptr<HttpResponseMessage> Respond(int status, std::shared_ptr<Runtime::Stream> body);

private:
    Responder responder_;
    std::atomic<bool> disposed_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

}  // namespace Platform::Http::Testing

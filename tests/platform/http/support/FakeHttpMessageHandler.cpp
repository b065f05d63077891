/*
 * Records each request's URL under the lock, then turns the responder's answer, or whatever it
 * throws, into an already finished task. A caller therefore sees a responder failure as a faulted
 * task rather than as a throw out of SendAsync.
 */
#include "tests/platform/http/support/FakeHttpMessageHandler.h"

#include "platform/http/StreamContent.h"

namespace Platform::Http::Testing {

using namespace Platform::Runtime;

Task<std::shared_ptr<HttpResponseMessage>> FakeHttpMessageHandler::SendAsync(std::shared_ptr<HttpRequestMessage> request,
                                                                             CancellationToken token) {
    {
        std::lock_guard lock(mutex_);
        // A request with no URI is recorded as an empty string, so there is still exactly one
        // entry per call.
        urls_.push_back(request->RequestUri() ? request->RequestUri()->AbsoluteUri() : std::string());
    }
    try {
        auto response = responder_(*request, token);
        // Ties the response to the request it answers before the caller sees it.
        response->SetRequestMessage(request);
        return Task<std::shared_ptr<HttpResponseMessage>>::FromResult(std::move(response));
    } catch (...) {
        return Task<std::shared_ptr<HttpResponseMessage>>::FromException(std::current_exception());
    }
}

std::vector<std::string> FakeHttpMessageHandler::RequestedUrls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can inspect it while other sends go on.
    return urls_;
}

std::shared_ptr<HttpResponseMessage> FakeHttpMessageHandler::Respond(int status, std::shared_ptr<Stream> body) {
    auto response = std::make_shared<HttpResponseMessage>(status);
    response->SetContent(std::make_shared<StreamContent>(std::move(body)));
    return response;
}

}  // namespace Platform::Http::Testing

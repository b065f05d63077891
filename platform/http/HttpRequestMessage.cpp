/*
 * Builds a request message and disposes of it at most once, disposing the content if one is set.
 */
#include "platform/http/HttpRequestMessage.h"

namespace Platform::Http {

HttpRequestMessage::HttpRequestMessage() : method_(HttpMethod::Get()) {}

HttpRequestMessage::HttpRequestMessage(HttpMethod method, std::optional<Runtime::Uri> requestUri)
    : method_(std::move(method)), requestUri_(std::move(requestUri)) {}

HttpRequestMessage::HttpRequestMessage(HttpMethod method, const std::string& requestUri)
    : method_(std::move(method)), requestUri_(Runtime::Uri(requestUri)) {}

HttpRequestMessage::~HttpRequestMessage() { Dispose(); }

void HttpRequestMessage::Dispose() {
    // The exchange makes any second call, including the one from the destructor, return at once.
    if (disposed_.exchange(true)) return;
    if (content_) content_->Dispose();
}

}  // namespace Platform::Http

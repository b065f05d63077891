#pragma once

#include "platform/http/HttpContent.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpMethod.h"
#include "platform/http/HttpVersion.h"
#include "platform/runtime/Uri.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Http {

// A request: method, URI, request headers, optional content and the HTTP version asked for
// (1.1 by default, a lower one allowed). A handler that follows redirects sets the URI to the
// one that answered. Disposing it disposes the content.
class HttpRequestMessage {
public:
    HttpRequestMessage();
    HttpRequestMessage(HttpMethod method, std::optional<Runtime::Uri> requestUri);
    // FormatException when the text is not an absolute URI.
    HttpRequestMessage(HttpMethod method, const std::string& requestUri);
    ~HttpRequestMessage();
    HttpRequestMessage(const HttpRequestMessage&) = delete;
    HttpRequestMessage& operator=(const HttpRequestMessage&) = delete;

    const HttpMethod& Method() const { return method_; }
    void SetMethod(HttpMethod method) { method_ = std::move(method); }

    const std::optional<Runtime::Uri>& RequestUri() const { return requestUri_; }
    void SetRequestUri(std::optional<Runtime::Uri> uri) { requestUri_ = std::move(uri); }

    HttpHeaders& Headers() { return headers_; }
    const HttpHeaders& Headers() const { return headers_; }

    const std::shared_ptr<HttpContent>& Content() const { return content_; }
    void SetContent(std::shared_ptr<HttpContent> content) { content_ = std::move(content); }

    HttpVersion Version() const { return version_; }
    void SetVersion(HttpVersion version) { version_ = version; }
    HttpVersionPolicy VersionPolicy() const { return versionPolicy_; }
    void SetVersionPolicy(HttpVersionPolicy policy) { versionPolicy_ = policy; }

    // Marks the request as handed to a client; false when it had been already (a request is
    // sent once).
    bool MarkAsSent() { return !sent_.exchange(true); }

    void Dispose();

private:
    HttpMethod method_;
    std::optional<Runtime::Uri> requestUri_;
    HttpHeaders headers_{HttpHeaderKind::Request};
    std::shared_ptr<HttpContent> content_;
    HttpVersion version_ = HttpVersion::Version11();
    HttpVersionPolicy versionPolicy_ = HttpVersionPolicy::RequestVersionOrLower;
    std::atomic<bool> sent_{false};
    std::atomic<bool> disposed_{false};
};

}  // namespace Platform::Http

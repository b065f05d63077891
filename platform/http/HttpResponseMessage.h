#pragma once

#include "platform/http/HttpContent.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpVersion.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Http {

// A response: status code, reason phrase, version, response headers, content (never null: an
// empty content when none was given) and the request that produced it. Disposing it disposes
// the content, which for a streamed body releases the connection.
class HttpResponseMessage {
public:
    // ArgumentOutOfRangeException for a code outside 0 to 999.
    explicit HttpResponseMessage(int statusCode = 200);
    ~HttpResponseMessage();
    HttpResponseMessage(const HttpResponseMessage&) = delete;
    HttpResponseMessage& operator=(const HttpResponseMessage&) = delete;

    int StatusCode() const { return statusCode_; }
    void SetStatusCode(int statusCode);

    // The phrase set, else the standard phrase of the code, else empty.
    std::string ReasonPhrase() const;
    // FormatException for a phrase with line breaks; none restores the standard phrase.
    void SetReasonPhrase(std::optional<std::string> phrase);

    HttpVersion Version() const { return version_; }
    void SetVersion(HttpVersion version) { version_ = version; }

    HttpHeaders& Headers() { return headers_; }
    const HttpHeaders& Headers() const { return headers_; }

    const std::shared_ptr<HttpContent>& Content();
    void SetContent(std::shared_ptr<HttpContent> content) { content_ = std::move(content); }

    const std::shared_ptr<HttpRequestMessage>& RequestMessage() const { return requestMessage_; }
    void SetRequestMessage(std::shared_ptr<HttpRequestMessage> request) { requestMessage_ = std::move(request); }

    // 200 to 299.
    bool IsSuccessStatusCode() const { return statusCode_ >= 200 && statusCode_ <= 299; }
    // HttpRequestException "Response status code does not indicate success: 404 (Not Found)."
    // ("...: 404." when the phrase is empty or blank) unless the status is a success.
    HttpResponseMessage& EnsureSuccessStatusCode();

    void Dispose();

private:
    int statusCode_;
    std::optional<std::string> reasonPhrase_;
    HttpVersion version_ = HttpVersion::Version11();
    HttpHeaders headers_{HttpHeaderKind::Response};
    std::shared_ptr<HttpContent> content_;
    std::shared_ptr<HttpRequestMessage> requestMessage_;
    std::atomic<bool> disposed_{false};
};

}  // namespace Platform::Http

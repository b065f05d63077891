/*
 * Holds and validates a response's status and reason phrase, and supplies empty content on demand.
 * A status outside 200 to 299 becomes an HttpRequestException. Disposal happens once and only
 * reaches content that was set or created.
 */
#include "platform/http/HttpResponseMessage.h"

#include "platform/http/EmptyContent.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpRules.h"
#include "platform/http/HttpStatusDescription.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

namespace Platform::Http {

using namespace Platform::Runtime;

// statusCode_ starts at 0 so the member is defined before SetStatusCode validates; an out-of-range
// code throws from the constructor.
HttpResponseMessage::HttpResponseMessage(int statusCode) : statusCode_(0) { SetStatusCode(statusCode); }

HttpResponseMessage::~HttpResponseMessage() { Dispose(); }

void HttpResponseMessage::SetStatusCode(int statusCode) {
    if (statusCode < 0 || statusCode > 999)
        throw ArgumentOutOfRangeException("The status code must be between 0 and 999 (actual value " +
                                              std::to_string(statusCode) + ").",
                                          "statusCode");
    statusCode_ = statusCode;
}

std::string HttpResponseMessage::ReasonPhrase() const {
    // A phrase that was set, even an empty one, wins over the standard phrase.
    return reasonPhrase_ ? *reasonPhrase_ : HttpStatusDescription::Get(statusCode_);
}

void HttpResponseMessage::SetReasonPhrase(std::optional<std::string> phrase) {
    if (phrase && HttpRules::ContainsNewLine(*phrase))
        throw FormatException("The reason phrase must not contain new-line characters.");
    reasonPhrase_ = std::move(phrase);
}

const std::shared_ptr<HttpContent>& HttpResponseMessage::Content() {
    // Created on first access, so a response whose content was never set or read has nothing for
    // Dispose to dispose.
    if (!content_) content_ = std::make_shared<EmptyContent>();
    return content_;
}

HttpResponseMessage& HttpResponseMessage::EnsureSuccessStatusCode() {
    if (IsSuccessStatusCode()) return *this;
    std::string phrase = ReasonPhrase();
    std::string message = "Response status code does not indicate success: " + std::to_string(statusCode_);
    // Example: 404 with "Not Found" gives "...: 404 (Not Found)."; a phrase of only spaces gives
    // "...: 404.".
    message += Text::Trim(phrase).empty() ? "." : " (" + phrase + ").";
    throw HttpRequestException(message);
}

void HttpResponseMessage::Dispose() {
    if (disposed_.exchange(true)) return;
    if (content_) content_->Dispose();
}

}  // namespace Platform::Http

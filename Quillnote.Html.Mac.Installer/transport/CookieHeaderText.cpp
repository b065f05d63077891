/*
 * Rebuilds a Set-Cookie header value from a platform cookie by calling AppendSegment once per
 * attribute in a fixed order. Name and value, path, domain and version are always written;
 * comment, comment URL, discard, expiry, maximum age, secure and HTTP-only are written only when
 * the cookie has them. Rfc1123 formats the expiry in UTC with fixed English names, so the text
 * does not depend on the locale.
 */
#include "Quillnote.Html.Mac.Installer/transport/CookieHeaderText.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace Quillnote::Html::Mac {

using namespace Platform::Foundation;

namespace {

// "Sun, 06 Nov 1994 08:49:37 GMT": UTC, English names, whatever the locale.
std::string Rfc1123(const NSDate& date) {
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    // The seconds since 1970 are floored, so fractions are dropped and a time before 1970 rounds
    // down: -0.5 becomes -1, which is 23:59:59 on the previous day.
    sys_seconds time{seconds(static_cast<long long>(std::floor(date.timeIntervalSince1970())))};
    auto day = floor<days>(time);
    year_month_day ymd{day};
    // The split is done on the time since midnight: for 08:49:37 that is 31777 s, giving 8 hours,
    // 49 minutes and 37 seconds.
    hh_mm_ss clock{time - day};
    char text[40];
    // c_encoding counts Sunday as 0, matching the order of Days; month numbers start at 1, hence
    // the -1 into Months.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", Days[weekday{day}.c_encoding()],
                  static_cast<unsigned>(ymd.day()), Months[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count()));
    return text;
}

}  // namespace

void CookieHeaderText::AppendSegment(std::string& text, const std::string& key, const std::optional<std::string>& value) {
    if (!text.empty()) text += "; ";
    text += key;
    if (value) {
        text += '=';
        text += *value;
    }
}

std::string CookieHeaderText::GetHeaderValue(const NSHTTPCookie& cookie) {
    std::string text;
    AppendSegment(text, cookie.name(), cookie.value());
    AppendSegment(text, NSHTTPCookiePath, cookie.path());
    AppendSegment(text, NSHTTPCookieDomain, cookie.domain());
    // Version is always written as a decimal number, even when it is 0.
    AppendSegment(text, NSHTTPCookieVersion, std::to_string(cookie.version()));
    if (cookie.comment()) AppendSegment(text, NSHTTPCookieComment, *cookie.comment());
    if (const auto& commentUrl = cookie.commentURL()) AppendSegment(text, NSHTTPCookieCommentURL, commentUrl->absoluteString());
    const auto& properties = cookie.properties();
    // Discard is a bare flag: only the presence of its key in the properties matters, and it is
    // written without a value.
    if (properties && properties->objectForKey(NSHTTPCookieDiscard)) AppendSegment(text, NSHTTPCookieDiscard, std::nullopt);
    if (const auto& expires = cookie.expiresDate()) AppendSegment(text, NSHTTPCookieExpires, Rfc1123(*expires));
    // A maximum age held as a number is left out.
    if (properties) {
        if (auto maximumAge = properties->objectForKey<NSString>(NSHTTPCookieMaximumAge))
            AppendSegment(text, NSHTTPCookieMaximumAge, maximumAge->string());
    }
    if (cookie.isSecure()) AppendSegment(text, NSHTTPCookieSecure, std::nullopt);
    if (cookie.isHTTPOnly()) AppendSegment(text, "httponly", std::nullopt);
    return text;
}

}  // namespace Quillnote::Html::Mac

#include "Quillnote.Html.Mac.Installer/transport/CookieHeaderText.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "tests/platform/runtime/ScopedVariable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Foundation;

std::shared_ptr<NSString> Text(const std::string& text) { return NSString::stringWithString(text); }

NSHTTPCookie Cookie(std::vector<NSDictionary::Entry> extra) {
    std::vector<NSDictionary::Entry> entries{
        {NSHTTPCookieName, Text("id")}, {NSHTTPCookieValue, Text("42")}, {NSHTTPCookieDomain, Text("example.com")}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return NSHTTPCookie(std::make_shared<NSDictionary>(entries));
}

TEST(CookieHeaderTextTest, WritesTheSegmentsTheCookieHasInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<NSDictionary::Entry> properties;
        const char* expected;
    };
    // 784111777 s after 1970 is Sunday, 6 November 1994, 08:49:37 UTC.
    const Case cases[] = {
        {"the four that are always there", {}, "id=42; Path=/; Domain=example.com; Version=0"},
        {"an empty value", {{NSHTTPCookieValue, Text("")}}, "id=; Path=/; Domain=example.com; Version=0"},
        {"version 1 and a path", {{NSHTTPCookieVersion, NSNumber::numberWithInt(1)}, {NSHTTPCookiePath, Text("/docs")}},
         "id=42; Path=/docs; Domain=example.com; Version=1"},
        {"secure and HTTP-only end it, bare",
         {{NSHTTPCookieSecure, Text("TRUE")}, {NSHTTPCookieHTTPOnly, Text("TRUE")}},
         "id=42; Path=/; Domain=example.com; Version=0; Secure; httponly"},
        {"a maximum age as text is kept, as a number left out",
         {{NSHTTPCookieMaximumAge, Text("3600")}},
         "id=42; Path=/; Domain=example.com; Version=0; Max-Age=3600"},
        {"a maximum age as a number", {{NSHTTPCookieMaximumAge, NSNumber::numberWithInt(3600)}},
         "id=42; Path=/; Domain=example.com; Version=0"},
        {"discard, even when false", {{NSHTTPCookieDiscard, Text("FALSE")}},
         "id=42; Path=/; Domain=example.com; Version=0; Discard"},
        {"everything",
         {{NSHTTPCookieComment, Text("kept")},
          {NSHTTPCookieCommentURL, Text("https://example.com/why")},
          {NSHTTPCookieDiscard, Text("TRUE")},
          {NSHTTPCookieExpires, NSDate::dateWithTimeIntervalSince1970(784111777.75)},
          {NSHTTPCookieMaximumAge, Text("60")},
          {NSHTTPCookieSecure, Text("TRUE")}},
         "id=42; Path=/; Domain=example.com; Version=0; Comment=kept; CommentURL=https://example.com/why; Discard; "
         "Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=60; Secure"},
    };
    for (const auto& scenario : cases) {
        EXPECT_EQ(CookieHeaderText::GetHeaderValue(Cookie(scenario.properties)), scenario.expected) << scenario.name;
    }
}

TEST(CookieHeaderTextTest, WritesTheExpiryInUtcWithEnglishNamesWhateverTheLocaleAndZone) {
    ScopedVariable zone("TZ", "Pacific/Kiritimati");
    tzset();
    const char* previous = std::setlocale(LC_TIME, "de_DE.UTF-8");
    auto cookie = Cookie({{NSHTTPCookieExpires, NSDate::dateWithTimeIntervalSince1970(1704067199)}});
    std::string text = CookieHeaderText::GetHeaderValue(cookie);
    if (previous) std::setlocale(LC_TIME, "C");
    EXPECT_EQ(text, "id=42; Path=/; Domain=example.com; Version=0; Expires=Sun, 31 Dec 2023 23:59:59 GMT");
}

}  // namespace
}  // namespace Quillnote::Html::Mac

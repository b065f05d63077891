/*
 * Checks that NSURL::URLWithString keeps well-formed text exactly as written, percent escapes and
 * relative references included, gives nullptr for malformed text, and splits a URL into scheme,
 * host, port, path and query.
 */
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

namespace {

using Platform::Foundation::NSURL;

class WellFormedUrl : public testing::TestWithParam<const char*> {};

TEST_P(WellFormedUrl, IsKeptAsWritten) {
    auto url = NSURL::URLWithString(GetParam());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->absoluteString(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormedUrl,
    testing::Values("https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg",
                    "mailto:Quillnote%20%3Csupport%40quillnote.com%3E?subject=Mac%20install%20failed"
                    "&body=Installing%20Quillnote%20for%20Mac%20didn%27t%20work%20for%20me.%20%20%0D%0A",
                    "file:///Applications/Quillnote.app", "http://[::1]:8080/x", "relative/path", "/absolute"));

class MalformedUrl : public testing::TestWithParam<const char*> {};

TEST_P(MalformedUrl, GivesNoUrl) { EXPECT_EQ(NSURL::URLWithString(GetParam()), nullptr); }

// Each is refused for one flaw: empty text, a space in the host or mailto address, a bad percent
// escape, an unclosed bracketed host, a line break, or a '|' in the path.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedUrl,
                         testing::Values("", "http://exa mple.com/", "mailto:a b", "http://host/%zz", "http://[::1/",
                                         "a\nb", "http://host/a|b"));

TEST(NSURL, GivesItsParts) {
    auto url = NSURL::URLWithString("https://download.quillnote.com:8443/a%20b/c?x=1&y=%20");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "download.quillnote.com");
    EXPECT_EQ(url->port(), 8443);
    // The path comes back percent-decoded, %20 becoming a space, while the query keeps its escapes
    // as written.
    EXPECT_EQ(url->path(), "/a b/c");
    EXPECT_EQ(url->query(), "x=1&y=%20");

    auto mail = NSURL::URLWithString("mailto:support@quillnote.com");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->scheme(), "mailto");
    // A mailto URL has no authority, so host is empty, port is nullopt, and everything after the
    // scheme's colon is the path.
    EXPECT_EQ(mail->host(), "");
    EXPECT_EQ(mail->port(), std::nullopt);
    EXPECT_EQ(mail->path(), "support@quillnote.com");
}

}  // namespace

/*
 * Parses URI strings and checks each accessor of the result against a table. Scheme and host are
 * lowercased, default ports are filled in and dropped from the normal form, dot segments are
 * removed, and non-ASCII hosts and paths are turned into ASCII. A second table covers file URIs
 * and bare absolute paths, and a third lists text that must throw FormatException. Equality is
 * checked on the normal form.
 */
#include "platform/runtime/Uri.h"

#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

using namespace Platform::Runtime;

namespace {

// Expected accessors for one input. Port -1 means the scheme has no known default, as ftp and
// mailto show, and IsDefaultPort is then true.
struct UriCase {
    std::string text;
    std::string scheme;
    std::string host;
    std::string idnHost;
    std::string dnsSafeHost;
    int port;
    bool isDefaultPort;
    std::string absoluteUri;
    std::string pathAndQuery;
};

TEST(UriTests, PartsAndDefaults) {
    // Host keeps brackets and Unicode, DnsSafeHost drops the brackets, and IdnHost gives the ASCII
    // form that AbsoluteUri uses. An explicit :443 vanishes on https but stays on http. The
    // fragment stays in AbsoluteUri but not in PathAndQuery. Surrounding spaces are trimmed and an
    // inner space becomes %20. For mailto, PathAndQuery is everything after the scheme.
    const UriCase cases[] = {
        {"https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg", "https",
         "download.quillnote.com", "download.quillnote.com", "download.quillnote.com", 443, true,
         "https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg",
         "/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg"},
        {"HTTP://Example.COM", "http", "example.com", "example.com", "example.com", 80, true, "http://example.com/", "/"},
        {"https://example.com:443/a?b=c#frag", "https", "example.com", "example.com", "example.com", 443, true,
         "https://example.com/a?b=c#frag", "/a?b=c"},
        {"https://example.com:8443/", "https", "example.com", "example.com", "example.com", 8443, false,
         "https://example.com:8443/", "/"},
        {"http://example.com:443/", "http", "example.com", "example.com", "example.com", 443, false,
         "http://example.com:443/", "/"},
        {"http://127.0.0.1:8080/x", "http", "127.0.0.1", "127.0.0.1", "127.0.0.1", 8080, false,
         "http://127.0.0.1:8080/x", "/x"},
        {"https://[::1]:4443/p?q", "https", "[::1]", "[::1]", "::1", 4443, false, "https://[::1]:4443/p?q", "/p?q"},
        {"http://[FE80::1]/", "http", "[fe80::1]", "[fe80::1]", "fe80::1", 80, true, "http://[fe80::1]/", "/"},
        {"https://bücher.de/straße", "https", "bücher.de", "xn--bcher-kva.de", "xn--bcher-kva.de", 443, true,
         "https://xn--bcher-kva.de/stra%C3%9Fe", "/stra%C3%9Fe"},
        {"https://BÜCHER.de/", "https", "bücher.de", "xn--bcher-kva.de", "xn--bcher-kva.de", 443, true,
         "https://xn--bcher-kva.de/", "/"},
        {"https://例え.テスト/", "https", "例え.テスト", "xn--r8jz45g.xn--zckzah", "xn--r8jz45g.xn--zckzah", 443, true,
         "https://xn--r8jz45g.xn--zckzah/", "/"},
        {"https://xn--bcher-kva.de/", "https", "xn--bcher-kva.de", "xn--bcher-kva.de", "xn--bcher-kva.de", 443, true,
         "https://xn--bcher-kva.de/", "/"},
        {"https://user:pw@example.com/a/./b/../c", "https", "example.com", "example.com", "example.com", 443, true,
         "https://user:pw@example.com/a/c", "/a/c"},
        {"  https://example.com/a b  ", "https", "example.com", "example.com", "example.com", 443, true,
         "https://example.com/a%20b", "/a%20b"},
        {"ftp://files.example.com/x", "ftp", "files.example.com", "files.example.com", "files.example.com", -1, true,
         "ftp://files.example.com/x", "/x"},
        {"mailto:support@quillnote.com?subject=Mac%20install%20failed", "mailto", "", "", "", -1, true,
         "mailto:support@quillnote.com?subject=Mac%20install%20failed", "support@quillnote.com?subject=Mac%20install%20failed"},
    };
    // SCOPED_TRACE attaches the input text to any failure, since every case shares the same
    // assertions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Uri uri(c.text);
        EXPECT_EQ(uri.Scheme(), c.scheme);
        EXPECT_EQ(uri.Host(), c.host);
        EXPECT_EQ(uri.IdnHost(), c.idnHost);
        EXPECT_EQ(uri.DnsSafeHost(), c.dnsSafeHost);
        EXPECT_EQ(uri.Port(), c.port);
        EXPECT_EQ(uri.IsDefaultPort(), c.isDefaultPort);
        EXPECT_EQ(uri.AbsoluteUri(), c.absoluteUri);
        EXPECT_EQ(uri.ToString(), c.absoluteUri);
        EXPECT_EQ(uri.PathAndQuery(), c.pathAndQuery);
        EXPECT_FALSE(uri.IsFile());
        // The normal form must be a fixed point: parsing AbsoluteUri again yields the same text.
        EXPECT_EQ(Uri(uri.AbsoluteUri()).AbsoluteUri(), c.absoluteUri) << "normal form parses to itself";
    }
}

TEST(UriTests, FileUrisAndAbsolutePaths) {
    // A bare absolute path becomes a file URI, with space, %, ?, # and non-ASCII bytes
    // percent-encoded as UTF-8, and LocalPath undoes that encoding. file:/ gains the empty
    // authority. A localhost host stays in AbsoluteUri but not in LocalPath.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // text, AbsoluteUri, LocalPath
        {"/Applications/Quillnote.app", "file:///Applications/Quillnote.app", "/Applications/Quillnote.app"},
        {"/tmp/a b/100%/ü?#x", "file:///tmp/a%20b/100%25/%C3%BC%3F%23x", "/tmp/a b/100%/ü?#x"},
        {"file:///tmp/a%20b", "file:///tmp/a%20b", "/tmp/a b"},
        {"file:/tmp/x", "file:///tmp/x", "/tmp/x"},
        {"FILE://localhost/etc/hosts", "file://localhost/etc/hosts", "/etc/hosts"},
    };
    for (const auto& [text, absolute, local] : cases) {
        SCOPED_TRACE(text);
        Uri uri(text);
        EXPECT_TRUE(uri.IsFile());
        EXPECT_EQ(uri.Scheme(), "file");
        EXPECT_EQ(uri.AbsoluteUri(), absolute);
        EXPECT_EQ(uri.LocalPath(), local);
        // File URIs carry no port.
        EXPECT_EQ(uri.Port(), -1);
    }
}

TEST(UriTests, RelativeOrMalformedTextIsAFormatError) {
    // These are rejected: empty or blank text, text with no scheme, a scheme that starts with a
    // digit, an unclosed IPv6 bracket, and ports that are out of range, non-numeric or negative.
    const std::string cases[] = {
        "", "   ", "relative/path", "Quillnote.Html.Mac2/Live", "://missing-scheme",
        "http://[::1/", "https://example.com:99999/", "https://example.com:12ab/", "https://example.com:-1/", "1http://x/",
    };
    for (const auto& text : cases) EXPECT_THROW(Uri{text}, FormatException) << "'" << text << "'";
}

TEST(UriTests, EqualityComparesTheNormalForm) {
    // Case, the default port and the missing root path all vanish in the normal form, so these two
    // compare equal.
    EXPECT_EQ(Uri("HTTPS://Example.com:443"), Uri("https://example.com/"));
    EXPECT_FALSE(Uri("https://example.com/a") == Uri("https://example.com/b"));
}

}  // namespace

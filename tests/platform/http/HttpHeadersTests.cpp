/*
 * Checks the HttpHeaders collection in four ways. Names match without regard to case, and the
 * values for one name gather under a single entry. Each kind of collection (request, response,
 * content) takes only the names it knows. Add validates values that TryAddWithoutValidation stores
 * as given. The kind table runs as a parameterized suite, and PrintTo writes each of its cases as
 * the kind and the quoted name.
 */
#include "platform/http/HttpHeaders.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Runtime;

TEST(HttpHeadersTest, NamesCompareIgnoringCaseAndKeepTheirFirstSpelling) {
    HttpHeaders headers(HttpHeaderKind::Request);
    headers.Add("X-Trace", "a");
    // The second name differs from the first only in case, so its values are appended to the
    // existing entry. The count stays at 1 and the spelling from the first Add is kept.
    headers.Add("x-TRACE", std::vector<std::string>{"b", "c"});

    ASSERT_EQ(headers.Count(), 1u);
    EXPECT_EQ(headers.Entries().front().Name, "X-Trace");
    EXPECT_EQ(headers.GetValues("X-TRACE"), (std::vector<std::string>{"a", "b", "c"}));
    // GetJoined joins the values of the single entry with a comma and a space, in the order they
    // were added.
    EXPECT_EQ(headers.GetJoined("x-trace"), "a, b, c");
    EXPECT_TRUE(headers.Remove("X-TRACE"));
    EXPECT_FALSE(headers.Contains("x-trace"));
    // Once the name is removed, asking for its values throws InvalidOperationException rather than
    // returning an empty list.
    EXPECT_THROW(headers.GetValues("x-trace"), InvalidOperationException);
}

struct KindCase {
    HttpHeaderKind kind;
    const char* name;
    bool accepted;
};

// Lets gtest name each parameter in failure output instead of dumping the struct's bytes.
void PrintTo(const KindCase& c, std::ostream* out) {
    const char* kind = c.kind == HttpHeaderKind::Request ? "Request" : c.kind == HttpHeaderKind::Response ? "Response" : "Content";
    *out << kind << " '" << c.name << "'";
}

class HttpHeadersKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(HttpHeadersKindTest, EachCollectionTakesOnlyItsOwnKnownNames) {
    const auto& c = GetParam();
    HttpHeaders headers(c.kind);
    // Both checks use the same expected flag, so a refused name must also leave nothing in the
    // collection.
    EXPECT_EQ(headers.TryAddWithoutValidation(c.name, "v"), c.accepted);
    EXPECT_EQ(headers.Contains(c.name), c.accepted);
}

// A name with a space, and the empty name, are refused even by the request kind. An X- extension
// name is taken even by a content collection. Content-Type belongs to content alone, and
// Cache-Control to response but not content.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpHeadersKindTest,
    ::testing::Values(KindCase{HttpHeaderKind::Content, "content-type", true},
                      KindCase{HttpHeaderKind::Request, "Content-Type", false},
                      KindCase{HttpHeaderKind::Response, "Content-Length", false},
                      KindCase{HttpHeaderKind::Response, "Server", true},
                      KindCase{HttpHeaderKind::Request, "Server", false},
                      KindCase{HttpHeaderKind::Request, "User-Agent", true},
                      KindCase{HttpHeaderKind::Response, "User-Agent", false},
                      KindCase{HttpHeaderKind::Response, "Cache-Control", true},
                      KindCase{HttpHeaderKind::Content, "Cache-Control", false},
                      KindCase{HttpHeaderKind::Content, "X-Azure-Ref", true},
                      KindCase{HttpHeaderKind::Response, "Set-Cookie", true},
                      KindCase{HttpHeaderKind::Request, "bad name", false},
                      KindCase{HttpHeaderKind::Request, "", false}));

TEST(HttpHeadersTest, AddValidatesWhatTryAddWithoutValidationLetsThrough) {
    HttpHeaders content(HttpHeaderKind::Content);
    // Add refuses a non-numeric Content-Length and a value carrying CR LF with FormatException. A
    // name that the content kind does not own gets InvalidOperationException instead.
    EXPECT_THROW(content.Add("Content-Length", "12a"), FormatException);
    EXPECT_THROW(content.Add("X-Note", "line\r\nInjected: yes"), FormatException);
    EXPECT_THROW(content.Add("Server", "x"), InvalidOperationException);
    // The failed Add calls must leave no partial entry behind.
    EXPECT_FALSE(content.Contains("Content-Length"));

    // The unvalidated path stores the very value that Add refused, and lookup by a lower-case name
    // still finds it.
    EXPECT_TRUE(content.TryAddWithoutValidation("Content-Length", "12a"));
    EXPECT_EQ(content.GetValues("content-length"), std::vector<std::string>{"12a"});
}

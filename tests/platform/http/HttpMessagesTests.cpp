/*
 * Tests status handling and defaults on responses, method tokens, and request disposal. A table
 * drives EnsureSuccessStatusCode: a 2xx code returns the response itself, and any other code
 * throws HttpRequestException. The exception's message names the code and, when there is one, a
 * reason phrase.
 */
#include "platform/http/ByteArrayContent.h"
#include "platform/http/HttpMethod.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Runtime;

struct StatusCase {
    int status;
    std::optional<std::string> phrase;
    const char* message;  // null: a success, nothing thrown
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.status;
    if (c.phrase) *out << ' ' << ::testing::PrintToString(*c.phrase);  // escaped: a blank phrase is tabs and spaces
}

class EnsureSuccessTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(EnsureSuccessTest, NamesTheStatusAndItsPhraseUnlessThePhraseIsBlank) {
    const auto& c = GetParam();
    HttpResponseMessage response(c.status);
    if (c.phrase) response.SetReasonPhrase(*c.phrase);
    if (!c.message) {
        // Comparing addresses shows that the call returns the same object it was called on, so
        // calls can be chained.
        EXPECT_EQ(&response.EnsureSuccessStatusCode(), &response);
        return;
    }
    try {
        response.EnsureSuccessStatusCode();
        FAIL() << "no error for " << c.status;
    } catch (const HttpRequestException& e) {
        // The whole message is compared, so the text, the spacing and the final period are all
        // part of what is checked.
        EXPECT_EQ(e.Message(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, EnsureSuccessTest,
    ::testing::Values(StatusCase{200, std::nullopt, nullptr}, StatusCase{299, std::nullopt, nullptr},
                      StatusCase{404, std::nullopt, "Response status code does not indicate success: 404 (Not Found)."},
                      StatusCase{503, "Busy", "Response status code does not indicate success: 503 (Busy)."},
                      StatusCase{599, std::nullopt, "Response status code does not indicate success: 599."},
                      StatusCase{500, " \t", "Response status code does not indicate success: 500."},
                      StatusCase{302, std::nullopt, "Response status code does not indicate success: 302 (Found)."},
                      StatusCase{199, std::nullopt, "Response status code does not indicate success: 199."}));

// Every code from 0 through 999 is accepted, and both sides of each boundary are checked.
TEST(HttpResponseMessageTest, StatusCodesOutsideThreeDigitsAreRefused) {
    EXPECT_THROW(HttpResponseMessage(-1), ArgumentOutOfRangeException);
    EXPECT_THROW(HttpResponseMessage(1000), ArgumentOutOfRangeException);
    EXPECT_NO_THROW(HttpResponseMessage(0));
    EXPECT_NO_THROW(HttpResponseMessage(999));
}

// A response built without content still has a non-null content of length 0 that reads as an empty
// string, so callers need no null check.
TEST(HttpResponseMessageTest, HasAnEmptyContentWhenNoneWasGiven) {
    HttpResponseMessage response(204);
    ASSERT_NE(response.Content(), nullptr);
    EXPECT_EQ(response.Content()->ContentLength(), 0);
    EXPECT_EQ(response.Content()->ReadAsStringAsync().Get(), "");
}

// Equality ignores case, but Method() keeps the spelling it was given. A name with a space, or an
// empty one, is not a token and throws ArgumentException.
TEST(HttpMethodTest, ComparesIgnoringCaseAndRefusesNonTokens) {
    EXPECT_EQ(HttpMethod("get"), HttpMethod::Get());
    EXPECT_NE(HttpMethod("HEAD"), HttpMethod::Get());
    EXPECT_EQ(HttpMethod("get").Method(), "get");
    EXPECT_THROW(HttpMethod("GE T"), ArgumentException);
    EXPECT_THROW(HttpMethod(""), ArgumentException);
}

// A new request defaults to HTTP/1.1, and disposing it disposes the content it was given. A
// relative URI is refused when the request is constructed, with FormatException.
TEST(HttpRequestMessageTest, DisposingTheRequestDisposesItsContent) {
    auto content = std::make_shared<ByteArrayContent>(std::string("body"));
    HttpRequestMessage request(HttpMethod::Post(), "http://example.test/upload");
    request.SetContent(content);
    EXPECT_EQ(request.Version(), HttpVersion::Version11());
    request.Dispose();
    EXPECT_TRUE(content->IsDisposed());
    EXPECT_THROW(HttpRequestMessage(HttpMethod::Get(), "relative/path"), FormatException);
}

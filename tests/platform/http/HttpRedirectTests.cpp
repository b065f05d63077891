/*
 * Tests HttpRedirect::Of and ApplyTo. Of takes a request, its response, the number of redirects
 * taken so far and the connection settings, and returns either nothing or a target URI together
 * with whether the method becomes GET. ApplyTo rewrites the request in place for the next hop.
 * Decide builds a request and response from a table row, adding Location without validation so
 * that malformed values still reach Of.
 */
#include "platform/http/ByteArrayContent.h"
#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/HttpRedirect.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Platform::Http;

namespace {

// One table row. A null target means Of must return nothing; changesToGet and redirectsSoFar have
// defaults so most rows can leave them out.
struct RedirectCase {
    const char* name;
    const char* method;
    const char* from;
    int status;
    std::optional<std::string> location;
    const char* target;  // nullptr: not followed
    bool changesToGet = false;
    int redirectsSoFar = 0;
};

std::optional<HttpRedirect> Decide(const RedirectCase& c, const HttpConnectionSettings& settings) {
    HttpRequestMessage request{HttpMethod(c.method), std::string(c.from)};
    HttpResponseMessage response(c.status);
    // Location is added only when the row has one, so the no-location row gets a response with no
    // such header at all.
    if (c.location) response.Headers().TryAddWithoutValidation("Location", *c.location);
    return HttpRedirect::Of(request, response, c.redirectsSoFar, settings);
}

TEST(HttpRedirectTest, DecidesWhereARedirectLeadsAndWithWhichMethod) {
    // Relative locations resolve against the request URI, so b from /dir/a gives /dir/b. 301 and
    // 302 turn only POST into GET, 303 turns everything but HEAD into GET, and 307 and 308 keep
    // the method. A move from https to http, a non-http scheme, an unparsable location, 300, 304
    // and 2xx are not followed. Under default settings, 49 earlier redirects still allow one more
    // and 50 do not.
    const RedirectCase cases[] = {
        {"relative location", "GET", "http://h.test/a", 302, "/b?x=1", "http://h.test/b?x=1"},
        {"relative to the path", "GET", "http://h.test/dir/a", 307, "b", "http://h.test/dir/b"},
        {"absolute, another host", "GET", "http://h.test/a", 301, "http://other.test:8080/c", "http://other.test:8080/c"},
        {"up to https", "GET", "http://h.test/a", 308, "https://h.test/a", "https://h.test/a"},
        {"POST after 301 becomes GET", "POST", "http://h.test/a", 301, "/b", "http://h.test/b", true},
        {"POST after 302 becomes GET", "POST", "http://h.test/a", 302, "/b", "http://h.test/b", true},
        {"PUT after 302 stays", "PUT", "http://h.test/a", 302, "/b", "http://h.test/b", false},
        {"POST after 303 becomes GET", "POST", "http://h.test/a", 303, "/b", "http://h.test/b", true},
        {"PUT after 303 becomes GET", "PUT", "http://h.test/a", 303, "/b", "http://h.test/b", true},
        {"HEAD after 303 stays", "HEAD", "http://h.test/a", 303, "/b", "http://h.test/b", false},
        {"POST after 307 stays", "POST", "http://h.test/a", 307, "/b", "http://h.test/b", false},
        {"POST after 308 stays", "POST", "http://h.test/a", 308, "/b", "http://h.test/b", false},
        {"one below the limit", "GET", "http://h.test/a", 302, "/b", "http://h.test/b", false, 49},
        {"down from https to http", "GET", "https://h.test/a", 302, "http://h.test/a", nullptr},
        {"not http", "GET", "http://h.test/a", 302, "ftp://h.test/file", nullptr},
        {"malformed location", "GET", "http://h.test/a", 302, "http://[::1/x", nullptr},
        {"no location", "GET", "http://h.test/a", 302, std::nullopt, nullptr},
        {"not a redirect status", "GET", "http://h.test/a", 300, "/b", nullptr},
        {"not modified", "GET", "http://h.test/a", 304, "/b", nullptr},
        {"success", "GET", "http://h.test/a", 200, "/b", nullptr},
        {"limit reached", "GET", "http://h.test/a", 302, "/b", nullptr, false, 50},
    };
    for (const auto& c : cases) {
        // Every row gets fresh default settings, so the limit seen by each row is the default one.
        auto redirect = Decide(c, HttpConnectionSettings{});
        if (!c.target) {
            EXPECT_FALSE(redirect.has_value()) << c.name << ": " << redirect->Target().AbsoluteUri();
            continue;
        }
        ASSERT_TRUE(redirect.has_value()) << c.name;
        EXPECT_EQ(redirect->Target().AbsoluteUri(), c.target) << c.name;
        EXPECT_EQ(redirect->ChangesToGet(), c.changesToGet) << c.name;
    }
}

TEST(HttpRedirectTest, SettingsSwitchRedirectsOffOrLimitThem) {
    HttpConnectionSettings off;
    off.AllowAutoRedirect = false;
    // With AllowAutoRedirect off, even a plain 302 with a valid location gives nothing.
    EXPECT_FALSE(Decide({"off", "GET", "http://h.test/a", 302, "/b", nullptr}, off).has_value());

    HttpConnectionSettings three;
    // With a limit of 3, a redirect is allowed while redirectsSoFar is below 3: a count of 2 gives
    // the third hop, and a count of 3 is refused.
    three.MaxAutomaticRedirections = 3;
    EXPECT_TRUE(Decide({"third", "GET", "http://h.test/a", 302, "/b", nullptr, false, 2}, three).has_value());
    EXPECT_FALSE(Decide({"fourth", "GET", "http://h.test/a", 302, "/b", nullptr, false, 3}, three).has_value());
}

TEST(HttpRedirectTest, TheNextRequestLosesItsCredentialsAndItsContentWhenItBecomesAGet) {
    // Runs twice. POST after 303 must become GET and lose its content, while PUT after 307 keeps
    // both. In both runs Authorization is removed and other headers stay.
    for (bool toGet : {true, false}) {
        HttpRequestMessage request(toGet ? HttpMethod::Post() : HttpMethod::Put(), std::string("http://h.test/a"));
        request.SetContent(std::make_shared<ByteArrayContent>(std::string("form")));
        request.Headers().TryAddWithoutValidation("Authorization", "Basic dXNlcjpwYXNz");
        request.Headers().TryAddWithoutValidation("X-Trace", "1");
        HttpResponseMessage response(toGet ? 303 : 307);
        response.Headers().TryAddWithoutValidation("Location", "/b");

        auto redirect = HttpRedirect::Of(request, response, 0, HttpConnectionSettings{});
        ASSERT_TRUE(redirect.has_value());
        // ApplyTo changes the request object itself, so the same request is what carries on to the
        // new target.
        redirect->ApplyTo(request);

        EXPECT_EQ(request.RequestUri()->AbsoluteUri(), "http://h.test/b");
        EXPECT_EQ(request.Method(), toGet ? HttpMethod::Get() : HttpMethod::Put());
        EXPECT_EQ(request.Content() == nullptr, toGet);
        EXPECT_FALSE(request.Headers().Contains("Authorization"));
        EXPECT_TRUE(request.Headers().Contains("X-Trace"));
    }
}

}  // namespace

/*
 * Integration tests that drive an NSURLSession against the local nginx server set up by
 * NginxSessionFixture. They cover loading bodies over HTTP/1.1 and HTTP/2, following or declining
 * redirects, answering authentication challenges, storing and sending cookies, and offering
 * responses to a URL cache. Each test arranges server files or delegate hooks, loads through Load
 * or a resumed task awaited with WaitFor, then checks the recorded outcome and the delegate's call
 * log. Parameterised suites rerun the same checks with HTTP/2 on and off, for each redirect code,
 * for each declining disposition and with or without a cache. Tests that change the fixture
 * options pass them to Restart before loading.
 */
#include "tests/platform/foundation/NginxSessionFixture.h"

#include "platform/foundation/ChunkBuffers.h"
#include "platform/foundation/NSCachedURLResponse.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "tests/support/TestHttpServer.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace Platform::Foundation::Testing {
namespace {

using ::testing::ElementsAre;

std::string Text(std::size_t size) {
    std::string text;
    text.reserve(size);
    // The loop ends on the text's length, not on i, so the last appended line may run past size.
    for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the test text\n";
    // Trims the partial last line so that the length is exactly size, which tests compare with
    // Content-Length.
    text.resize(size);
    return text;
}

class UrlSessionNginx : public NginxSessionFixture {};

// The parameter is true when the fixture serves HTTP/2 and false for HTTP/1.1 only.
class Protocols : public NginxSessionFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(Protocols, LoadTheBodyWithHttp2WhereTlsOffersIt) {
    auto options = DefaultOptions();
    options.Http2 = GetParam();
    Restart(options);
    std::string contents = Text(300000);
    nginx_->AddFile("big.bin", contents);

    // The body of /protocol names the protocol version that the request arrived on, so it shows
    // which version was negotiated.
    auto protocol = Load(session_, *delegate_, Get(nginx_->Url("/protocol")));
    auto file = Load(session_, *delegate_, Get(nginx_->Url("/big.bin")));

    EXPECT_EQ(protocol.Body, GetParam() ? "HTTP/2.0" : "HTTP/1.1");
    ASSERT_EQ(file.Error, nullptr);
    EXPECT_EQ(file.Response->statusCode(), 200);
    EXPECT_EQ(file.Body, contents);
    // The length comes from Content-Length, so it must equal the 300000 bytes that were added.
    EXPECT_EQ(file.Response->expectedContentLength(), 300000);
}

// However the bytes come off the wire (HTTP/2 frames, reads of libcurl's buffer), each chunk
// handed to the delegate fits one buffer of the fixed size, and the buffers come back for reuse
// once the chunks are let go.
TEST_P(Protocols, BodiesArriveInChunksOfAtMostOneBufferThatIsReused) {
    auto options = DefaultOptions();
    options.Http2 = GetParam();
    Restart(options);
    // 3 << 20 is 3145728 bytes, enough to need many buffers.
    std::string contents = Text(3 << 20);
    nginx_->AddFile("big.bin", contents);
    std::mutex mutex;
    std::vector<std::size_t> sizes;
    // OnData runs on the session's delegate thread, not the test thread, so the mutex guards
    // sizes.
    delegate_->OnData = [&](unsigned long, const std::shared_ptr<NSData>& data) {
        std::lock_guard lock(mutex);
        sizes.push_back(data->length());
    };

    auto file = Load(session_, *delegate_, Get(nginx_->Url("/big.bin")));

    ASSERT_EQ(file.Error, nullptr);
    EXPECT_EQ(file.Body, contents);
    std::lock_guard lock(mutex);
    // Because no chunk exceeds one buffer, there must be at least the body size divided by the
    // buffer size, rounded down, chunks.
    EXPECT_GE(sizes.size(), contents.size() / ChunkBuffers::Size);
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), ChunkBuffers::Size);
    // After completion, and once the outcome's chunks are let go, at least one buffer must be back
    // in the shared pool.
    EXPECT_GT(ChunkBuffers::Shared().FreeCount(), 0u);
}

TEST_P(Protocols, NameHeaderFieldsAsHttp11DoesAndJoinTheSetCookieLines) {
    // HTTP/2 sends every name in lower case; a caller looks for "Set-Cookie" or "Content-Length".
    auto options = DefaultOptions();
    options.Http2 = GetParam();
    Restart(options);

    // /cookies answers with four Set-Cookie lines and a two-byte body.
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/cookies")));

    ASSERT_EQ(outcome.Error, nullptr);
    const auto& fields = outcome.Response->allHeaderFields();
    EXPECT_THAT(fields->allKeys(), ::testing::IsSupersetOf({"Server", "Date", "Content-Type", "Content-Length", "Set-Cookie"}));
    EXPECT_EQ(fields->stringForKey("Content-Length"), "2");
    // Separate Set-Cookie lines are joined into one value with ", " in the order they arrived,
    // with their attributes kept.
    EXPECT_EQ(fields->stringForKey("Set-Cookie"),
              "plain=1, aged=2; Path=/; Max-Age=3600; Discard; HttpOnly, secure=3; Path=/; Secure; Comment=kept, "
              "elsewhere=4; Path=/other");
    // A URL under /other/ matches every path, so it sees all four cookies, including elsewhere
    // with Path=/other.
    auto stored = session_->configuration()->HTTPCookieStorage()->cookiesForURL(NSURL::URLWithString(nginx_->Url("/other/")));
    EXPECT_EQ(stored.size(), 4u);
}

// The name generator turns the bool into readable suite names.
INSTANTIATE_TEST_SUITE_P(Http2OnOff, Protocols, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Http2" : "Http1"; });

// Three 700000-byte downloads run at once, and the delegate records each callback with its task,
// kind and thread.
TEST_F(UrlSessionNginx, DelegateCallsRunOnOneThreadInOrderAndNeverAfterCompletion) {
    nginx_->AddFile("a.bin", Text(700000));
    std::vector<std::shared_ptr<NSURLSessionDataTask>> tasks;
    for (int i = 0; i < 3; ++i) tasks.push_back(session_->dataTaskWithRequest(Get(nginx_->Url("/a.bin"))));
    for (auto& task : tasks) task->resume();
    for (auto& task : tasks) ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));

    auto calls = delegate_->Calls();
    std::set<std::thread::id> threads;
    for (const auto& call : calls) threads.insert(call.Thread);
    // Every callback of every task must come on a single thread.
    EXPECT_EQ(threads.size(), 1u);
    // That thread must not be the test's own thread.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (auto& task : tasks) {
        std::vector<std::string> kinds;
        // Server-trust challenges come where new connections are made, before the response.
        for (const auto& call : calls)
            if (call.Task == task->taskIdentifier() && !(call.Kind == "challenge" && kinds.empty()))
                kinds.push_back(call.Kind);
        // At least a response, one data chunk and the completion.
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds.front(), "response");
        EXPECT_EQ(kinds.back(), "complete");
        // Every call between the response and the completion must be data, so nothing comes after
        // complete.
        for (std::size_t i = 1; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], "data");
        EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
        EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Body.size(), 700000u);
    }
}

// Three parallel GETs of the same file are expected to share one connection.
TEST_F(UrlSessionNginx, ParallelRequestsShareOneHttp2Connection) {
    std::string contents = Text(300000);
    nginx_->AddFile("big.bin", contents);
    std::vector<std::shared_ptr<NSURLSessionDataTask>> tasks;
    for (int i = 0; i < 3; ++i) tasks.push_back(session_->dataTaskWithRequest(Get(nginx_->Url("/big.bin"))));
    for (auto& task : tasks) task->resume();

    long trustChallenges = 0;
    for (auto& task : tasks) {
        ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
        auto outcome = delegate_->OutcomeOf(task->taskIdentifier());
        EXPECT_EQ(outcome.Body, contents);
        for (const auto& challenge : outcome.Challenges)
            trustChallenges += challenge->protectionSpace()->authenticationMethod() == NSURLAuthenticationMethodServerTrust;
    }
    // Trust is asked once per new connection.
    EXPECT_EQ(trustChallenges, 1);
}

TEST_F(UrlSessionNginx, GzipBodiesArriveDecodedWhateverTheRequestAskedFor) {
    std::string contents = Text(100000);
    nginx_->AddFile("text.txt", contents);
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(nginx_->Url("/text.txt")));
    // Even with gzip asked for explicitly, the delegate must receive the decoded text, not the
    // compressed bytes.
    request->setValue("gzip", "Accept-Encoding");

    auto outcome = Load(session_, *delegate_, request);

    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, contents);
    // The headers describe the bytes on the wire.
    EXPECT_EQ(outcome.Response->valueForHTTPHeaderField("content-encoding"), "gzip");
}

// A redirect case: the status that /redirect/<code> answers with, the method sent, and the method
// expected on the follow-up request to /method, which echoes its method as the body.
struct RedirectCase {
    const char* name;
    int code;
    const char* method;
    const char* methodAfter;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const RedirectCase& c, std::ostream* out) { *out << c.name; }

class Redirects : public NginxSessionFixture, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, AreFollowedAfterAskingTheDelegateWithTheMethodChangedAsThePlatformDoes) {
    const auto& c = GetParam();
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(nginx_->Url("/redirect/" + std::to_string(c.code))));
    request->setHTTPMethod(c.method);
    // POST requests carry a body so that a redirect keeping the method has one to resend.
    if (std::string(c.method) == "POST") request->setHTTPBody(NSData::dataWithString("body"));
    auto task = session_->dataTaskWithRequest(request);
    task->resume();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
    auto outcome = delegate_->OutcomeOf(task->taskIdentifier());

    ASSERT_EQ(outcome.Error, nullptr);
    // The delegate is asked exactly once, with the request that it lets through.
    ASSERT_EQ(outcome.Redirects.size(), 1u);
    EXPECT_EQ(outcome.Redirects[0]->HTTPMethod(), c.methodAfter);
    EXPECT_EQ(outcome.Redirects[0]->URL()->absoluteString(), nginx_->Url("/method"));
    EXPECT_EQ(outcome.Response->statusCode(), 200);
    EXPECT_EQ(outcome.Body, c.methodAfter);
    // currentRequest follows the redirect, while originalRequest keeps the first URL.
    EXPECT_EQ(task->currentRequest()->URL()->absoluteString(), nginx_->Url("/method"));
    EXPECT_EQ(task->originalRequest()->URL()->absoluteString(), nginx_->Url("/redirect/" + std::to_string(c.code)));
}

// 301, 302 and 303 turn POST into GET, 302 keeps GET as GET, and 307 and 308 keep POST.
INSTANTIATE_TEST_SUITE_P(Kinds, Redirects,
                         ::testing::Values(RedirectCase{"MovedPermanentlyPost", 301, "POST", "GET"},
                                           RedirectCase{"FoundPost", 302, "POST", "GET"},
                                           RedirectCase{"FoundGet", 302, "GET", "GET"},
                                           RedirectCase{"SeeOtherPost", 303, "POST", "GET"},
                                           RedirectCase{"TemporaryPost", 307, "POST", "POST"},
                                           RedirectCase{"PermanentPost", 308, "POST", "POST"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(UrlSessionNginx, ARedirectTheDelegateDeclinesIsTheResponse) {
    // Completing with nullptr declines the redirect, so the 302 itself and its body become the
    // task's result.
    delegate_->OnRedirect = [](const auto&, NSURLSessionRedirectCompletion completion) { completion(nullptr); };
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/redirect/302")));
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Response->statusCode(), 302);
    EXPECT_THAT(outcome.Body, ::testing::HasSubstr("302"));
}

// App Transport Security: a load that began over TLS never goes on in clear text.
TEST_F(UrlSessionNginx, ARedirectFromHttpsToPlainHttpIsRefused) {
    Quillnote::Testing::TestHttpServer plain;
    plain.Route("/package", Quillnote::Testing::TestResponse::Ok("in clear text"));
    Quillnote::Testing::TestHttpServer secure(
        Quillnote::Testing::TestHttpServer::Options::Tls(*authority_, {"localhost"}, {"127.0.0.1"}));
    auto redirect = Quillnote::Testing::TestResponse::WithStatus(302, "Found");
    // The Location is an absolute http URL on the plain server.
    redirect.Headers = {{"Location", plain.Url("/package")}};
    secure.Route("/package", redirect);

    auto outcome = Load(session_, *delegate_, Get(secure.Url("/package")));

    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Error->domain(), NSURLErrorDomain);
    EXPECT_EQ(outcome.Code(), NSURLErrorAppTransportSecurityRequiresSecureConnection);
    EXPECT_EQ(outcome.Error->localizedDescription(),
              "The resource could not be loaded because the App Transport Security policy requires the use of a secure "
              "connection.");
    // The failing URL is the clear-text redirect target, not the original https URL.
    EXPECT_EQ(outcome.Error->stringForKey(NSURLErrorFailingURLStringErrorKey), plain.Url("/package"));
    // The refusal happens before any request reaches the plain server, while the secure server saw
    // exactly one.
    EXPECT_EQ(plain.RequestCount(), 0u);
    EXPECT_EQ(secure.RequestCount("/package"), 1);
}

TEST_F(UrlSessionNginx, ARedirectLoopFailsAfterSixteenHops) {
    // /loop keeps redirecting, and the failing URL reported is /loop.
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/loop")));
    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Error->domain(), NSURLErrorDomain);
    EXPECT_EQ(outcome.Code(), NSURLErrorHTTPTooManyRedirects);
    EXPECT_EQ(outcome.Error->localizedDescription(), "too many HTTP redirects");
    EXPECT_EQ(outcome.Error->stringForKey(NSURLErrorFailingURLStringErrorKey), nginx_->Url("/loop"));
    // Sixteen redirects are offered to the delegate, and the next one fails the task.
    EXPECT_EQ(outcome.Redirects.size(), 16u);
}

TEST_F(UrlSessionNginx, BasicAuthenticationCountsFailuresUntilACredentialWorks) {
    nginx_->AddFile("basic/secret.txt", "secret");
    std::vector<std::string> passwords = {"wrong", "note"};
    // The password is chosen by previousFailureCount, so 0 gives "wrong" and 1 gives "note"; a
    // third Basic challenge would make at() throw.
    delegate_->OnChallenge = [&](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        auto failures = static_cast<std::size_t>(challenge->previousFailureCount());
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialWithUser("quill", passwords.at(failures), NSURLCredentialPersistenceForSession));
    };

    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/basic/secret.txt")));

    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Response->statusCode(), 200);
    EXPECT_EQ(outcome.Body, "secret");
    // The first challenge is the server's trust, at the new connection.
    std::vector<long> failures;
    for (const auto& challenge : outcome.Challenges) {
        // Skips the server-trust challenge so that only the Basic challenges are checked.
        if (challenge->protectionSpace()->authenticationMethod() != NSURLAuthenticationMethodHTTPBasic) continue;
        failures.push_back(challenge->previousFailureCount());
        EXPECT_EQ(challenge->protectionSpace()->realm(), "Quillnote Test");
        EXPECT_EQ(challenge->protectionSpace()->host(), "127.0.0.1");
        EXPECT_EQ(challenge->protectionSpace()->port(), nginx_->Port());
        EXPECT_EQ(challenge->protectionSpace()->protocol(), "https");
        EXPECT_FALSE(challenge->protectionSpace()->isProxy());
        ASSERT_NE(challenge->failureResponse(), nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(challenge->failureResponse())->statusCode(), 401);
    }
    // The wrong password is counted as one failure before the right one works.
    EXPECT_THAT(failures, ElementsAre(0, 1));
}

// A declining case: the disposition given to the Basic challenge, the status expected when the
// task still succeeds, and the error code expected otherwise.
struct DeclineCase {
    const char* name;
    NSURLSessionAuthChallengeDisposition disposition;
    long status;  // 0: the task fails
    int64_t code;
};

void PrintTo(const DeclineCase& c, std::ostream* out) { *out << c.name; }

class DeclinedAuthentication : public NginxSessionFixture, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(DeclinedAuthentication, EndsAsThePlatformEndsIt) {
    nginx_->AddFile("basic/secret.txt", "secret");
    auto disposition = GetParam().disposition;
    delegate_->OnChallenge = [&](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        // Server trust gets default handling so that the TLS connection is made and only the Basic
        // challenge is declined.
        if (challenge->protectionSpace()->authenticationMethod() == NSURLAuthenticationMethodServerTrust)
            return completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
        completion(disposition, nullptr);
    };
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/basic/secret.txt")));
    if (GetParam().status) {
        ASSERT_EQ(outcome.Error, nullptr);
        EXPECT_EQ(outcome.Response->statusCode(), GetParam().status);
    } else {
        ASSERT_NE(outcome.Error, nullptr);
        EXPECT_EQ(outcome.Code(), GetParam().code);
    }
}

// Default handling and rejecting the only protection space both hand over the 401 as the response,
// while cancelling fails the task with NSURLErrorCancelled.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, DeclinedAuthentication,
    ::testing::Values(DeclineCase{"DefaultHandling", NSURLSessionAuthChallengePerformDefaultHandling, 401, 0},
                      DeclineCase{"RejectTheOnlySpace", NSURLSessionAuthChallengeRejectProtectionSpace, 401, 0},
                      DeclineCase{"Cancel", NSURLSessionAuthChallengeCancelAuthenticationChallenge, 0, NSURLErrorCancelled}),
    [](const auto& info) { return info.param.name; });

TEST_F(UrlSessionNginx, CookiesOfOneResponseAreStoredBeforeItAndSentWithTheNext) {
    auto storage = session_->configuration()->HTTPCookieStorage();
    std::vector<std::string> seenAtResponse;
    // Reads the storage when the /cookies response reaches the delegate, to show that its cookies
    // were stored before that call.
    delegate_->OnResponse = [&](const auto& response, NSURLSessionResponseCompletion completion) {
        if (response->URL()->path() == "/cookies")
            for (const auto& cookie : storage->cookiesForURL(response->URL())) seenAtResponse.push_back(cookie->name());
        completion(NSURLSessionResponseAllow);
    };

    Load(session_, *delegate_, Get(nginx_->Url("/cookies")));
    auto echoed = Load(session_, *delegate_, Get(nginx_->Url("/echo-cookie")));

    // elsewhere is absent because its Path=/other does not match /cookies.
    EXPECT_THAT(seenAtResponse, ::testing::UnorderedElementsAre("plain", "aged", "secure"));
    std::set<std::string> sent;
    std::string body = echoed.Body;
    // Splits the echoed Cookie header on "; " into name=value pairs; the last piece runs to the
    // end because find returns npos.
    for (std::size_t at = 0; at < body.size();) {
        auto end = body.find("; ", at);
        sent.insert(body.substr(at, end - at));
        at = end == std::string::npos ? body.size() : end + 2;
    }
    // elsewhere is not sent to /echo-cookie because of its path, and the others arrive by value.
    EXPECT_EQ(sent, (std::set<std::string>{"plain=1", "aged=2", "secure=3"}));

    auto cookies = storage->cookiesForURL(NSURL::URLWithString(nginx_->Url("/")));
    std::map<std::string, std::shared_ptr<NSHTTPCookie>> byName;
    for (const auto& cookie : cookies) byName[cookie->name()] = cookie;
    // The root path sees three cookies, elsewhere again excluded by its path.
    ASSERT_EQ(byName.size(), 3u);
    const auto& aged = *byName.at("aged");
    EXPECT_EQ(aged.value(), "2");
    EXPECT_EQ(aged.domain(), "127.0.0.1");
    EXPECT_EQ(aged.path(), "/");
    EXPECT_TRUE(aged.isHTTPOnly());
    EXPECT_FALSE(aged.isSecure());
    ASSERT_NE(aged.expiresDate(), nullptr);
    // Max-Age=3600 gives an expiry about an hour ahead, with 60 seconds allowed for the test's run
    // time.
    EXPECT_NEAR(aged.expiresDate()->timeIntervalSinceNow(), 3600, 60);
    EXPECT_EQ(aged.properties()->stringForKey(NSHTTPCookieMaximumAge), "3600");
    // The Discard attribute must survive in the cookie's properties.
    EXPECT_NE(aged.properties()->objectForKey(NSHTTPCookieDiscard), nullptr);
    const auto& secure = *byName.at("secure");
    EXPECT_TRUE(secure.isSecure());
    EXPECT_EQ(secure.comment(), "kept");
    EXPECT_EQ(secure.version(), 0u);
    const auto& plain = *byName.at("plain");
    // plain had neither Max-Age nor Expires, so it lasts only for the session.
    EXPECT_TRUE(plain.isSessionOnly());
    EXPECT_EQ(plain.properties()->objectForKey(NSHTTPCookieMaximumAge), nullptr);
    EXPECT_EQ(storage->cookiesForURL(NSURL::URLWithString(nginx_->Url("/other/x"))).size(), 4u);
    // Another port on the same host still matches, but the plain-http scheme drops the Secure
    // cookie and the path drops elsewhere, leaving plain and aged.
    EXPECT_EQ(storage->cookiesForURL(NSURL::URLWithString("http://127.0.0.1:1/")).size(), 2u);  // no Secure cookie
}

}  // namespace
}  // namespace Platform::Foundation::Testing

namespace Platform::Foundation::Testing {
namespace {

// The parameter is true when the session's configuration keeps its URL cache.
class Caching : public NginxSessionFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(Caching, IsOfferedOnlyWhenTheConfigurationHasAUrlCache) {
    bool withCache = GetParam();
    auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    // Removing the cache from the ephemeral configuration is the only difference between the two
    // runs.
    if (!withCache) configuration->setURLCache(nullptr);
    auto session = NewSession(configuration);
    nginx_->AddFile("small.txt", "small body");
    std::shared_ptr<NSCachedURLResponse> offered;
    delegate_->OnCache = [&](const auto& proposed, NSURLSessionCacheCompletion completion) {
        offered = proposed;
        // Accepting the proposal unchanged lets it be stored.
        completion(proposed);
    };

    auto task = session->dataTaskWithRequest(Get(nginx_->Url("/small.txt")));
    task->resume();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
    // The session is built here rather than by the fixture, so the test ends it itself.
    session->invalidateAndCancel();

    std::vector<std::string> kinds;
    for (const auto& call : delegate_->Calls())
        if (call.Task == task->taskIdentifier() && call.Kind != "challenge") kinds.push_back(call.Kind);
    if (withCache) {
        // The cache offer comes after the data and before completion.
        EXPECT_EQ(kinds, (std::vector<std::string>{"response", "data", "cache", "complete"}));
        ASSERT_NE(offered, nullptr);
        EXPECT_EQ(offered->data()->view(), "small body");
        // The response is stored under the task's original request.
        auto stored = configuration->URLCache()->cachedResponseForRequest(task->originalRequest());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->data()->view(), "small body");
    } else {
        // Without a cache, the delegate is never asked.
        EXPECT_EQ(kinds, (std::vector<std::string>{"response", "data", "complete"}));
    }
}

INSTANTIATE_TEST_SUITE_P(UrlCache, Caching, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithCache" : "WithoutCache"; });

}  // namespace
}  // namespace Platform::Foundation::Testing

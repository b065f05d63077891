/*
 * Tests that route NSURLSession loads through a local tinyproxy, taken either from a proxy
 * dictionary on the session configuration or from the http_proxy, https_proxy and no_proxy
 * environment variables. Plain-HTTP targets are served by a TestHttpServer, and HTTPS targets by
 * the fixture's nginx, reached through a CONNECT tunnel. UrlSessionProxy skips when tinyproxy is
 * absent, builds sessions from a dictionary, and judges from the proxy's log or the target's Via
 * header whether a request went through the proxy. ProxiedTargets reruns each case for both
 * schemes, checking proxy challenges, proposed credentials and how a refusal ends the task. Each
 * test invalidates the sessions it creates after loading.
 */
#include "tests/platform/foundation/NginxSessionFixture.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TinyproxyServer.h"

#include "platform/cfnetwork/CFNetworkProxyKeys.h"

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"

namespace Platform::Foundation::Testing {
namespace {

using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Testing::PeerProcess;
using Quillnote::Testing::TinyproxyServer;
using namespace Platform::CFNetwork;

// The dictionary a program sets on its configuration to send HTTP and HTTPS through one proxy.
std::shared_ptr<NSDictionary> ProxyDictionary(int port) {
    // Enables HTTP and HTTPS proxying alike, with the same host and port for both.
    auto dictionary = std::make_shared<NSMutableDictionary>();
    dictionary->setObject(NSNumber::numberWithBool(true), kCFNetworkProxiesHTTPEnable);
    dictionary->setObject("127.0.0.1", kCFStreamPropertyHTTPProxyHost);
    dictionary->setObject(NSNumber::numberWithInt(port), kCFStreamPropertyHTTPProxyPort);
    dictionary->setObject("127.0.0.1", kCFStreamPropertyHTTPSProxyHost);
    dictionary->setObject(NSNumber::numberWithInt(port), kCFStreamPropertyHTTPSProxyPort);
    dictionary->setObject(NSNumber::numberWithBool(true), kCFNetworkProxiesHTTPSEnable);
    return dictionary;
}

class UrlSessionProxy : public NginxSessionFixture {
protected:
    void SetUp() override {
        // Skipping before the fixture's SetUp means no server is started when tinyproxy is
        // missing.
        if (!PeerProcess::Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
        NginxSessionFixture::SetUp();
        target_.Route("/plain", TestResponse::Ok("plain"));
    }
    // The caller owns the returned session and invalidates it after loading.
    std::shared_ptr<NSURLSession> SessionThrough(std::shared_ptr<NSDictionary> dictionary) {
        auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        configuration->setConnectionProxyDictionary(std::move(dictionary));
        return NewSession(configuration);
    }
    // The target's URL and whether the proxy carried the request there.
    std::pair<std::string, bool> Target(bool https, const TinyproxyServer& proxy) {
        // An HTTPS load reaches nginx's /method through a tunnel, which the proxy's log shows as a
        // CONNECT; that endpoint's body for a GET is "GET".
        if (https) return {nginx_->Url("/method"), proxy.Log().find("CONNECT") != std::string::npos};
        auto requests = target_.Requests();
        // A plain request counts as proxied only when the target's latest request carries a Via
        // header naming tinyproxy.
        bool proxied = !requests.empty() && requests.back().Header("Via").find("tinyproxy") != std::string::npos;
        return {target_.Url("/plain"), proxied};
    }
    // The body expected from the URL that Target gives for each scheme.
    static std::string Expected(bool https) { return https ? "GET" : "plain"; }

    // The plain-HTTP target, with /plain routed in SetUp.
    TestHttpServer target_;
};

class ProxiedTargets : public UrlSessionProxy, public ::testing::WithParamInterface<bool> {
protected:
    // Loads the URL in a session without a dictionary, with http_proxy and https_proxy
    // "http://" + the proxy's authority.
    RecordingDelegate::Outcome LoadThroughTheSystemsProxy(const std::string& authority, const std::string& url) {
        // Each ScopedVariable holds its setting until the end of this function; no_proxy is unset
        // so that no exception sends the target direct.
        ScopedVariable http("http_proxy", "http://" + authority);
        ScopedVariable https("https_proxy", "http://" + authority);
        ScopedVariable none("no_proxy", std::nullopt);
        // The session is created after the variables are set and is invalidated before they are
        // undone.
        auto session = NewSession();
        auto outcome = Load(session, *delegate_, Get(url));
        session->invalidateAndCancel();
        return outcome;
    }
    // Keeps only proxy challenges, leaving out nginx's server-trust challenge.
    static std::vector<std::shared_ptr<NSURLAuthenticationChallenge>> ProxyChallenges(
        const RecordingDelegate::Outcome& outcome) {
        std::vector<std::shared_ptr<NSURLAuthenticationChallenge>> challenges;
        for (const auto& challenge : outcome.Challenges)
            if (challenge->protectionSpace()->isProxy()) challenges.push_back(challenge);
        return challenges;
    }
    // The proxy's refusal ends the task as the platform ends it: a refused tunnel has no response
    // of the server to hand over; a plain request gets the proxy's 407.
    void ExpectRefusedAsThePlatformRefuses(const RecordingDelegate::Outcome& outcome) {
        // The parameter is true for the HTTPS target.
        if (GetParam()) {
            ASSERT_NE(outcome.Error, nullptr);
            EXPECT_EQ(outcome.Code(), NSURLErrorUserCancelledAuthentication);
        } else {
            ASSERT_EQ(outcome.Error, nullptr);
            EXPECT_EQ(outcome.Response->statusCode(), 407);
        }
    }
    // The challenge is the proxy's, and proposes the credential of the proxy's URL.
    static void ExpectProposed(const NSURLAuthenticationChallenge& challenge, const std::string& password, long failures) {
        EXPECT_TRUE(challenge.protectionSpace()->isProxy());
        ASSERT_NE(challenge.proposedCredential(), nullptr);
        EXPECT_EQ(challenge.proposedCredential()->user(), "quill");
        EXPECT_EQ(challenge.proposedCredential()->password(), password);
        EXPECT_EQ(challenge.previousFailureCount(), failures);
    }
};

// Target is called once for the URL before loading and again afterwards to read the proxy's
// evidence.
TEST_P(ProxiedTargets, GoThroughTheProxyOfTheSessionsDictionary) {
    TinyproxyServer proxy;
    auto session = SessionThrough(ProxyDictionary(proxy.Port()));
    auto outcome = Load(session, *delegate_, Get(Target(GetParam(), proxy).first));
    session->invalidateAndCancel();
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, Expected(GetParam()));
    EXPECT_TRUE(Target(GetParam(), proxy).second);
}

TEST_P(ProxiedTargets, AskTheDelegateForTheProxysCredentials) {
    TinyproxyServer proxy(TinyproxyServer::Credentials{"quill", "note"});
    // Only proxy challenges get the credential; server trust keeps default handling.
    delegate_->OnChallenge = [](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        if (!challenge->protectionSpace()->isProxy())
            return completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialWithUser("quill", "note", NSURLCredentialPersistenceForSession));
    };
    auto session = SessionThrough(ProxyDictionary(proxy.Port()));
    auto outcome = Load(session, *delegate_, Get(Target(GetParam(), proxy).first));
    session->invalidateAndCancel();

    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, Expected(GetParam()));
    auto proxyChallenges = ProxyChallenges(outcome);
    ASSERT_EQ(proxyChallenges.size(), 1u);
    const auto& space = *proxyChallenges[0]->protectionSpace();
    // The proxy type follows the target's scheme: an HTTPS target means an HTTPS proxy space.
    EXPECT_EQ(space.proxyType(), GetParam() ? NSURLProtectionSpaceHTTPSProxy : NSURLProtectionSpaceHTTPProxy);
    EXPECT_EQ(space.host(), "127.0.0.1");
    EXPECT_EQ(space.port(), proxy.Port());
    EXPECT_EQ(space.authenticationMethod(), NSURLAuthenticationMethodHTTPBasic);
    // Zero previous failures shows that the first credential was accepted.
    EXPECT_EQ(proxyChallenges[0]->previousFailureCount(), 0);
}

// No credential is supplied for the authenticating proxy.
TEST_P(ProxiedTargets, WithoutProxyCredentialsEndAsThePlatformEndsThem) {
    TinyproxyServer proxy(TinyproxyServer::Credentials{"quill", "note"});
    auto session = SessionThrough(ProxyDictionary(proxy.Port()));
    auto outcome = Load(session, *delegate_, Get(Target(GetParam(), proxy).first));
    session->invalidateAndCancel();
    ExpectRefusedAsThePlatformRefuses(outcome);
}

TEST_P(ProxiedTargets, FollowTheSystemsSettingsWhenTheSessionHasNoDictionary) {
    TinyproxyServer proxy;
    // The proxy's authority carries no user information here.
    auto outcome = LoadThroughTheSystemsProxy("127.0.0.1:" + std::to_string(proxy.Port()), Target(GetParam(), proxy).first);
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, Expected(GetParam()));
    EXPECT_TRUE(Target(GetParam(), proxy).second);
}

// The system's proxy named with a user name and password, as http_proxy and https_proxy may
// carry them: the platform answers the proxy's challenge with them by itself, once.
TEST_P(ProxiedTargets, AnswerTheProxysChallengeWithTheCredentialTheSystemKeepsForIt) {
    TinyproxyServer proxy(TinyproxyServer::Credentials{"quill", "n0te"});
    // The user information in the proxy URL has a percent escape in its password.
    auto outcome =
        LoadThroughTheSystemsProxy("quill:n%30te@127.0.0.1:" + std::to_string(proxy.Port()), Target(GetParam(), proxy).first);

    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, Expected(GetParam()));
    auto proxyChallenges = ProxyChallenges(outcome);
    ASSERT_EQ(proxyChallenges.size(), 1u);
    // The proposed password is the unescaped form, n0te, with no previous failure.
    ExpectProposed(*proxyChallenges[0], "n0te", 0);
}

// A proxy that refuses every credential: the one the system keeps is tried once, and the task
// ends as it would without any.
TEST_P(ProxiedTargets, EndAsWithoutCredentialsWhenTheProxyRefusesTheOnesTheSystemKeeps) {
    // This server plays the proxy and answers every request with 407 and a Basic challenge.
    TestHttpServer refusing;
    refusing.SetFallback([](const auto&) {
        auto refusal = TestResponse::WithStatus(407, "Proxy Authentication Required");
        refusal.Headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}};
        return refusal;
    });
    auto outcome = LoadThroughTheSystemsProxy("quill:wrong@127.0.0.1:" + std::to_string(refusing.Port()),
                                              GetParam() ? nginx_->Url("/method") : target_.Url("/plain"));

    // The system's credential is proposed twice, with failure counts 0 and 1.
    ASSERT_EQ(outcome.Challenges.size(), 2u);
    ExpectProposed(*outcome.Challenges[0], "wrong", 0);
    ExpectProposed(*outcome.Challenges[1], "wrong", 1);
    auto requests = refusing.Requests();
    // Exactly two requests reach the proxy: the first without credentials and the second with
    // them; there is no third try.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "");
    EXPECT_EQ(requests[1].Header("Proxy-Authorization"), "Basic cXVpbGw6d3Jvbmc=");  // quill:wrong
    ExpectRefusedAsThePlatformRefuses(outcome);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ProxiedTargets, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HttpsThroughConnect" : "Http"; });

TEST_F(UrlSessionProxy, SystemExceptionsGoDirect) {
    ScopedVariable http("http_proxy", "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()));
    ScopedVariable none("no_proxy", "127.0.0.1");
    auto session = NewSession();
    auto outcome = Load(session, *delegate_, Get(target_.Url("/plain")));
    session->invalidateAndCancel();
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, "plain");
}

TEST_F(UrlSessionProxy, ATaskKeepsTheSystemsSettingsItStartedWithAcrossItsRedirects) {
    // Both spellings are cleared so that the first task starts without a proxy.
    ScopedVariable http("http_proxy", std::nullopt);
    ScopedVariable httpUpper("HTTP_PROXY", std::nullopt);
    auto hop = TestResponse::WithStatus(302, "Found");
    hop.Headers = {{"Location", "/plain"}};
    target_.Route("/hop", hop);
    // Between the two hops of the first task the system starts naming a proxy where nothing
    // listens (after the variables above, so that it is undone first).
    std::optional<ScopedVariable> changed;
    // A port with no listener, so any request sent through this proxy fails to connect.
    std::string nobody = "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
    delegate_->OnRedirect = [&](const auto& request, NSURLSessionRedirectCompletion completion) {
        // The variable is set once, during the first task's only redirect, and the request goes on
        // unchanged.
        if (!changed) changed.emplace("http_proxy", nobody);
        completion(request);
    };
    auto session = NewSession();

    auto first = Load(session, *delegate_, Get(target_.Url("/hop")));
    // The second task starts after the change, so it tries the dead proxy.
    auto next = Load(session, *delegate_, Get(target_.Url("/plain")));
    session->invalidateAndCancel();

    ASSERT_EQ(first.Error, nullptr);
    EXPECT_EQ(first.Body, "plain");
    // The first task completed its redirect without using the proxy that appeared partway through.
    EXPECT_EQ(first.Redirects.size(), 1u);
    // A task that starts later reads the settings again.
    ASSERT_NE(next.Error, nullptr);
    EXPECT_EQ(next.Code(), NSURLErrorCannotConnectToHost);
}

TEST_F(UrlSessionProxy, AnEmptyDictionaryMeansNoProxyWhateverTheSystemSays) {
    // The environment names a proxy where nothing listens, so success shows that it was ignored.
    ScopedVariable environment("http_proxy", "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()));
    auto session = SessionThrough(std::make_shared<NSDictionary>());
    auto outcome = Load(session, *delegate_, Get(target_.Url("/plain")));
    session->invalidateAndCancel();
    ASSERT_EQ(outcome.Error, nullptr);
    // An empty Via header shows that the request reached the target directly.
    EXPECT_EQ(target_.Requests().back().Header("Via"), "");
}

}  // namespace
}  // namespace Platform::Foundation::Testing

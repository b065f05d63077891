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
        if (!PeerProcess::Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
        NginxSessionFixture::SetUp();
        target_.Route("/plain", TestResponse::Ok("plain"));
    }
    std::shared_ptr<NSURLSession> SessionThrough(std::shared_ptr<NSDictionary> dictionary) {
        auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        configuration->setConnectionProxyDictionary(std::move(dictionary));
        return NewSession(configuration);
    }
    // The target's URL and whether the proxy carried the request there.
    std::pair<std::string, bool> Target(bool https, const TinyproxyServer& proxy) {
        if (https) return {nginx_->Url("/method"), proxy.Log().find("CONNECT") != std::string::npos};
        auto requests = target_.Requests();
        bool proxied = !requests.empty() && requests.back().Header("Via").find("tinyproxy") != std::string::npos;
        return {target_.Url("/plain"), proxied};
    }
    static std::string Expected(bool https) { return https ? "GET" : "plain"; }

    TestHttpServer target_;
};

class ProxiedTargets : public UrlSessionProxy, public ::testing::WithParamInterface<bool> {};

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
    std::vector<std::shared_ptr<NSURLAuthenticationChallenge>> proxyChallenges;
    for (const auto& challenge : outcome.Challenges)
        if (challenge->protectionSpace()->isProxy()) proxyChallenges.push_back(challenge);
    ASSERT_EQ(proxyChallenges.size(), 1u);
    const auto& space = *proxyChallenges[0]->protectionSpace();
    EXPECT_EQ(space.proxyType(), GetParam() ? NSURLProtectionSpaceHTTPSProxy : NSURLProtectionSpaceHTTPProxy);
    EXPECT_EQ(space.host(), "127.0.0.1");
    EXPECT_EQ(space.port(), proxy.Port());
    EXPECT_EQ(space.authenticationMethod(), NSURLAuthenticationMethodHTTPBasic);
    EXPECT_EQ(proxyChallenges[0]->previousFailureCount(), 0);
}

TEST_P(ProxiedTargets, WithoutProxyCredentialsEndAsThePlatformEndsThem) {
    TinyproxyServer proxy(TinyproxyServer::Credentials{"quill", "note"});
    auto session = SessionThrough(ProxyDictionary(proxy.Port()));
    auto outcome = Load(session, *delegate_, Get(Target(GetParam(), proxy).first));
    session->invalidateAndCancel();
    if (GetParam()) {
        // The refused tunnel has no response of the server to hand over.
        ASSERT_NE(outcome.Error, nullptr);
        EXPECT_EQ(outcome.Code(), NSURLErrorUserCancelledAuthentication);
    } else {
        ASSERT_EQ(outcome.Error, nullptr);
        EXPECT_EQ(outcome.Response->statusCode(), 407);
    }
}

TEST_P(ProxiedTargets, FollowTheSystemsSettingsWhenTheSessionHasNoDictionary) {
    TinyproxyServer proxy;
    std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
    ScopedVariable http("http_proxy", address);
    ScopedVariable https("https_proxy", address);
    ScopedVariable none("no_proxy", std::nullopt);
    auto session = NewSession();
    auto outcome = Load(session, *delegate_, Get(Target(GetParam(), proxy).first));
    session->invalidateAndCancel();
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, Expected(GetParam()));
    EXPECT_TRUE(Target(GetParam(), proxy).second);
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
    ScopedVariable http("http_proxy", std::nullopt);
    ScopedVariable httpUpper("HTTP_PROXY", std::nullopt);
    auto hop = TestResponse::WithStatus(302, "Found");
    hop.Headers = {{"Location", "/plain"}};
    target_.Route("/hop", hop);
    // Between the two hops of the first task the system starts naming a proxy where nothing
    // listens (after the variables above, so that it is undone first).
    std::optional<ScopedVariable> changed;
    std::string nobody = "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
    delegate_->OnRedirect = [&](const auto& request, NSURLSessionRedirectCompletion completion) {
        if (!changed) changed.emplace("http_proxy", nobody);
        completion(request);
    };
    auto session = NewSession();

    auto first = Load(session, *delegate_, Get(target_.Url("/hop")));
    auto next = Load(session, *delegate_, Get(target_.Url("/plain")));
    session->invalidateAndCancel();

    ASSERT_EQ(first.Error, nullptr);
    EXPECT_EQ(first.Body, "plain");
    EXPECT_EQ(first.Redirects.size(), 1u);
    // A task that starts later reads the settings again.
    ASSERT_NE(next.Error, nullptr);
    EXPECT_EQ(next.Code(), NSURLErrorCannotConnectToHost);
}

TEST_F(UrlSessionProxy, AnEmptyDictionaryMeansNoProxyWhateverTheSystemSays) {
    ScopedVariable environment("http_proxy", "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()));
    auto session = SessionThrough(std::make_shared<NSDictionary>());
    auto outcome = Load(session, *delegate_, Get(target_.Url("/plain")));
    session->invalidateAndCancel();
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(target_.Requests().back().Header("Via"), "");
}

}  // namespace
}  // namespace Platform::Foundation::Testing

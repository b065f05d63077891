// The socket handler through a forward proxy: tinyproxy, or a server of the tests' own where
// the proxy's answer has to be chosen.
#include "platform/http/AuthenticationException.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketException.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/Exception.h"
#include "tests/platform/http/support/FixedWebProxy.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/TrustedCertificateAuthority.h"

#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;
using namespace Quillnote::Testing;

namespace {

// Builds the http URL of a proxy on the loopback address; the port may belong to tinyproxy, to a
// test server or to nothing at all.
std::string ProxyUrl(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// A proxy that asks for Basic credentials and refuses every one, tunnels included.
void RefuseEveryCredential(TestHttpServer& proxy) {
    // The fallback answers every request, whatever its method or target, so a CONNECT for a tunnel
    // gets the same 407 as a forwarded GET. The challenge lists Negotiate before Basic, so the
    // handler has to find Basic among several schemes.
    proxy.SetFallback([](const TestRequest&) {
        auto refusal = TestResponse::WithStatus(407, "Proxy Authentication Required");
        refusal.Headers = {{"Proxy-Authenticate", "Negotiate, Basic realm=\"proxy\""}};
        return refusal;
    });
}

// A plain server and a TLS one the process trusts, each answering "/hello"; the parameter
// chooses which one a test asks (true: https).
class SocketsHttpHandlerProxyTest : public ::testing::TestWithParam<bool> {
protected:
    // The authority has to exist before any fixture is built, because the secure_ member's
    // initializer dereferences it; TearDownTestSuite owns and deletes it.
    static void SetUpTestSuite() { trusted_ = new TrustedCertificateAuthority("Quillnote Proxy Test Root"); }
    static void TearDownTestSuite() { delete trusted_; }

    // Both servers get the route in every test although only one is asked, so the other one's
    // empty request list shows where traffic went.
    void SetUp() override {
        plain_.Route("/hello", TestResponse::Ok("hello"));
        secure_.Route("/hello", TestResponse::Ok("hello"));
    }

    bool Https() const { return GetParam(); }
    TestHttpServer& Target() { return Https() ? secure_ : plain_; }
    std::string TargetUrl() { return Target().Url("/hello"); }

    // A handler whose proxy is the one at the port.
    static std::shared_ptr<SocketsHttpHandler> Through(int port, std::optional<NetworkCredential> credential = {}) {
        auto handler = std::make_shared<SocketsHttpHandler>();
        handler->SetProxy(std::make_shared<FixedWebProxy>(ProxyUrl(port), false, std::move(credential)));
        return handler;
    }

    static inline TrustedCertificateAuthority* trusted_ = nullptr;
    TestHttpServer plain_;
    TestHttpServer secure_{TestHttpServer::Options::Tls(*trusted_, {"localhost"}, {"127.0.0.1"})};
};

class ThroughTinyproxy : public SocketsHttpHandlerProxyTest {
protected:
    void SetUp() override {
        // Skipping in SetUp ends the test before its body runs, so every tinyproxy test needs only
        // this one check.
        if (!PeerProcess::Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh)";
        SocketsHttpHandlerProxyTest::SetUp();
    }

    // The proxy carried the request there: in a tunnel for https, as a forwarded request for http.
    void ExpectCarried(const TinyproxyServer& proxy) {
        // Over https tinyproxy only sees a CONNECT to host:port, so its log is searched. Over http
        // the target receives the forwarded request itself, and tinyproxy's Via header marks it as
        // having passed through.
        if (Https()) {
            EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(secure_.Port())), std::string::npos)
                << proxy.Log();
        } else {
            ASSERT_FALSE(plain_.Requests().empty());
            EXPECT_EQ(plain_.Requests().back().Target, "/hello");
            EXPECT_NE(plain_.Requests().back().Header("Via").find("tinyproxy"), std::string::npos);
        }
    }
};

TEST_P(ThroughTinyproxy, RequestsGoThroughTheProxy) {
    TinyproxyServer proxy;
    auto handler = Through(proxy.Port());

    // Two GETs and a HEAD on one handler; for https the existing tunnel must serve them all.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadBody(*Send(*handler, HttpMethod::Get(), TargetUrl())), "hello");
    auto head = Send(*handler, HttpMethod::Head(), TargetUrl());
    EXPECT_EQ(head->StatusCode(), 200);

    ExpectCarried(proxy);
    // The tunnel is kept for the next request like any connection.
    if (Https()) {
        EXPECT_EQ(secure_.ConnectionCount(), 1);
    }
}

TEST_P(ThroughTinyproxy, TheProxysBasicChallengeIsAnsweredWithItsCredentials) {
    // This tinyproxy demands Basic credentials; the request only gets through if the handler
    // answers the 407 with the same user and password.
    TinyproxyServer proxy(TinyproxyServer::Credentials{"quill", "s3cret"});
    auto handler = Through(proxy.Port(), NetworkCredential{"quill", "s3cret"});

    EXPECT_EQ(ReadBody(*Send(*handler, HttpMethod::Get(), TargetUrl())), "hello");
    ExpectCarried(proxy);
}

// Bool() makes one http and one https instantiation; the name generator turns them into readable
// test names.
INSTANTIATE_TEST_SUITE_P(Schemes, ThroughTinyproxy, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HttpsThroughConnect" : "Http"; });

using ThroughTinyproxyToTls = ThroughTinyproxy;

// The certificate names only other.test while the URL asks 127.0.0.1. The CONNECT in the proxy log
// shows the tunnel was opened, so the AuthenticationException comes from checking the target
// server inside it, not from the proxy.
TEST_P(ThroughTinyproxyToTls, TheServersCertificateIsCheckedForTheServerInsideTheTunnel) {
    TinyproxyServer proxy;
    TestHttpServer other(TestHttpServer::Options::Tls(*trusted_, {"other.test"}, {}));
    auto handler = Through(proxy.Port());

    auto error = ErrorOf([&] { Send(*handler, HttpMethod::Get(), other.Url("/", "127.0.0.1")); });

    ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
    EXPECT_TRUE(Errors::Is<AuthenticationException>(Errors::Inner(error))) << Errors::ToString(error);
    EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(other.Port())), std::string::npos) << proxy.Log();
}

// Only true is instantiated, because a certificate check needs https.
INSTANTIATE_TEST_SUITE_P(Https, ThroughTinyproxyToTls, ::testing::Values(true));

using ThroughOtherProxies = SocketsHttpHandlerProxyTest;

// Credentials are offered once, and only when the proxy asks; its refusal stands, for a tunnel
// as the handler's error (which never shows the password).
TEST_P(ThroughOtherProxies, AProxysRefusalOfTheCredentialsIsFinal) {
    // Each round builds a fresh proxy server, so its request list starts empty.
    for (bool withCredentials : {false, true}) {
        SCOPED_TRACE(withCredentials ? "with credentials" : "without");
        TestHttpServer proxy;
        RefuseEveryCredential(proxy);
        auto handler = withCredentials ? Through(proxy.Port(), NetworkCredential{"quill", "wrong"}) : Through(proxy.Port());

        // Over http the 407 is an ordinary response and the lambda checks it. Over https the
        // failed tunnel throws, so that expectation is never reached.
        auto error = ErrorOf([&] {
            auto response = Send(*handler, HttpMethod::Get(), TargetUrl());
            EXPECT_EQ(response->StatusCode(), 407);
        });

        auto requests = proxy.Requests();
        // Without credentials there is exactly one request. With them there is one retry carrying
        // the credentials and no third try after the second refusal.
        ASSERT_EQ(requests.size(), withCredentials ? 2u : 1u);
        EXPECT_EQ(requests[0].Method, Https() ? "CONNECT" : "GET");
        EXPECT_EQ(requests[0].Target, Https() ? "127.0.0.1:" + std::to_string(secure_.Port()) : TargetUrl());
        // The first request never carries Proxy-Authorization: credentials go out only after a
        // challenge.
        EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "");
        if (withCredentials) {
            EXPECT_EQ(requests[1].Header("Proxy-Authorization"), "Basic cXVpbGw6d3Jvbmc=");  // quill:wrong
        }
        // The target is never reached in either case.
        EXPECT_TRUE(Target().Requests().empty());
        if (!Https()) {
            EXPECT_EQ(error, nullptr) << Errors::ToString(error);
            continue;
        }
        ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
        // The message names the proxy's address and the status code, not the target.
        EXPECT_EQ(Errors::Message(error), "The proxy tunnel request to proxy '127.0.0.1:" + std::to_string(proxy.Port()) +
                                              "' failed with status code '407'.");
        // The whole error chain is searched for the password, so it must not show up at any level.
        EXPECT_EQ(Errors::ToString(error).find("wrong"), std::string::npos);
    }
}

// A proxy where nothing listens: the request fails to connect, and never goes direct.
TEST_P(ThroughOtherProxies, NothingListeningAtTheProxyFailsToConnect) {
    // A port with no listener, so connecting to the proxy is refused.
    int nobody = TestHttpServer::UnusedPort();
    auto handler = Through(nobody);

    auto error = ErrorOf([&] { Send(*handler, HttpMethod::Head(), TargetUrl()); });

    ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
    // The refusal names the proxy's address. The innermost exception of the chain is the socket
    // error, and the target's empty request list shows there was no fallback to a direct
    // connection.
    EXPECT_EQ(Errors::Message(error), "Connection refused (127.0.0.1:" + std::to_string(nobody) + ")");
    auto* socketError = dynamic_cast<const SocketException*>(Errors::Get(Errors::Innermost(error)));
    ASSERT_NE(socketError, nullptr) << Errors::ToString(error);
    EXPECT_EQ(socketError->ErrorCodeName(), "ConnectionRefused");
    EXPECT_TRUE(Target().Requests().empty());
}

// Destinations the proxy does not take go direct: nothing listens where it would be.
TEST_P(ThroughOtherProxies, DestinationsTheProxyDoesNotTakeGoDirect) {
    // Any of these cases that used this address as a proxy would be refused, so a "hello" answer
    // proves the request went direct.
    const std::string nobody = ProxyUrl(TestHttpServer::UnusedPort());
    struct Case {
        const char* name;
        std::shared_ptr<IWebProxy> proxy;
        bool useProxy;
    };
    // Cases, in order: bypass flag set, UseProxy switched off, the proxy returning no address, and
    // the proxy address being the destination itself.
    const Case cases[] = {
        {"bypassed", std::make_shared<FixedWebProxy>(nobody, true), true},
        {"proxies off", std::make_shared<FixedWebProxy>(nobody), false},
        {"no proxy named", std::make_shared<FixedWebProxy>(std::nullopt), true},
        {"the destination named", std::make_shared<FixedWebProxy>(Target().Url("/hello")), true},
    };
    for (const auto& c : cases) {
        SocketsHttpHandler handler;
        handler.SetProxy(c.proxy);
        handler.SetUseProxy(c.useProxy);
        EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), TargetUrl())), "hello") << c.name;
        EXPECT_EQ(Target().Requests().back().Header("Via"), "") << c.name;
    }
}

TEST_P(ThroughOtherProxies, AProxyOfAnotherSchemeIsNotSupported) {
    SocketsHttpHandler handler;
    // The socks5 proxy is rejected before any connection is made, and the target sees nothing.
    handler.SetProxy(std::make_shared<FixedWebProxy>("socks5://127.0.0.1:1080"));

    auto error = ErrorOf([&] { Send(handler, HttpMethod::Get(), TargetUrl()); });

    ASSERT_TRUE(Errors::Is<NotSupportedException>(error)) << Errors::ToString(error);
    EXPECT_EQ(Errors::Message(error), "The proxy scheme 'socks5' is not supported. Only 'http' proxies are supported.");
    EXPECT_TRUE(Target().Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, ThroughOtherProxies, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HttpsThroughConnect" : "Http"; });

// Once a request has gone out, SetProxy and SetUseProxy throw InvalidOperationException, whatever
// the value passed.
TEST(SocketsHttpHandlerProxy, SettingsCannotChangeOnceARequestWasSent) {
    TestHttpServer server;
    server.Route("/", TestResponse::Ok(""));
    SocketsHttpHandler handler;
    Send(handler, HttpMethod::Get(), server.Url("/"));
    EXPECT_THROW(handler.SetProxy(nullptr), InvalidOperationException);
    EXPECT_THROW(handler.SetUseProxy(false), InvalidOperationException);
}

}  // namespace

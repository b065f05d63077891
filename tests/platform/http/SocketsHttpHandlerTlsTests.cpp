/*
 * Tests the handler's https path against TestHttpServer instances whose certificates come from
 * test authorities naming DNS names and IP addresses. It covers acceptance by name and by address,
 * rejection reported as an HttpRequestException with an AuthenticationException directly inside, a
 * TLS handshake bounded by the connect timeout, a refused downgrade redirect, and a probe program
 * that must exit cleanly after letting go of a handler.
 */
#include "platform/http/AuthenticationException.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketException.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TrustedCertificateAuthority.h"

#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;
using namespace Quillnote::Testing;

// The handler trusts the system's certificate bundle; the suite's authority takes its place.
class SocketsHttpHandlerTlsTest : public ::testing::Test {
protected:
    // One authority serves the whole suite; TearDownTestSuite deletes it.
    static void SetUpTestSuite() { trusted_ = new TrustedCertificateAuthority("Quillnote Test Root"); }
    static void TearDownTestSuite() { delete trusted_; }

    static TestHttpServer::Options Serving(const TestCertificateAuthority& authority, std::vector<std::string> names,
                                           std::vector<std::string> addresses) {
        return TestHttpServer::Options::Tls(authority, names, addresses);
    }

    static const AuthenticationException* TlsError(const std::exception_ptr& error) {
        // TLS failures are checked on the immediate inner exception, whereas socket errors are
        // looked for on the innermost one.
        return dynamic_cast<const AuthenticationException*>(Errors::Get(Errors::Inner(error)));
    }

    static inline TrustedCertificateAuthority* trusted_ = nullptr;
};

TEST_F(SocketsHttpHandlerTlsTest, CertificateFromTheTrustedAuthorityIsAcceptedByNameAndAddress) {
    TestHttpServer server(Serving(*trusted_, {"localhost"}, {"127.0.0.1"}));
    server.Route("/secure", TestResponse::Ok("secret"));
    SocketsHttpHandler handler;

    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/secure", "localhost"))), "secret");
    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/secure", "127.0.0.1"))), "secret");
    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/secure", "127.0.0.1"))), "secret");
    // One connection per host name; the second request to 127.0.0.1 reused its connection.
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST_F(SocketsHttpHandlerTlsTest, UntrustedAuthorityOrAnotherNameFailsAuthentication) {
    TestCertificateAuthority stranger("Somebody Else");
    struct Case {
        const char* name;
        TestHttpServer::Options options;
        const char* host;  // what the URL names
    };
    std::vector<Case> cases = {
        {"untrusted authority", Serving(stranger, {"localhost"}, {"127.0.0.1"}), "127.0.0.1"},
        {"other host name, asked by address", Serving(*trusted_, {"other.test"}, {}), "127.0.0.1"},
        {"other host name, asked by name", Serving(*trusted_, {"other.test"}, {"127.0.0.1"}), "localhost"},
    };
    for (auto& c : cases) {
        TestHttpServer server(c.options);
        server.Route("/", TestResponse::Ok("never"));
        SocketsHttpHandler handler;
        auto error = ErrorOf([&] { Send(handler, HttpMethod::Get(), server.Url("/", c.host)); });
        ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << c.name << ": " << Errors::ToString(error);
        auto* tls = TlsError(error);
        ASSERT_NE(tls, nullptr) << c.name << ": " << Errors::ToString(error);
        EXPECT_NE(tls->Message().find("remote certificate is invalid"), std::string::npos) << c.name << ": " << tls->Message();
        // The handshake fails before any request is sent, so the server records nothing.
        EXPECT_TRUE(server.Requests().empty()) << c.name;
    }
}

TEST_F(SocketsHttpHandlerTlsTest, HandshakeThatNeverAnswersEndsAtTheConnectTimeout) {
    TestHttpServer::Options options = Serving(*trusted_, {"localhost"}, {"127.0.0.1"});
    // Silent accepts the TCP connection but never answers the handshake, so the timeout has to
    // cover the TLS stage too, not just TCP.
    options.Silent = true;
    TestHttpServer server(options);
    SocketsHttpHandler handler;
    handler.SetConnectTimeout(TimeSpan::FromMilliseconds(300));

    auto watch = Stopwatch::StartNew();
    auto error = ErrorOf([&] { Send(handler, HttpMethod::Get(), server.Url("/")); });
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromSeconds(3));
    auto* socketError = dynamic_cast<const SocketException*>(Errors::Get(Errors::Innermost(error)));
    ASSERT_NE(socketError, nullptr) << Errors::ToString(error);
    EXPECT_EQ(socketError->ErrorCodeName(), "TimedOut");
}

TEST_F(SocketsHttpHandlerTlsTest, RedirectFromHttpsToPlainHttpIsNotFollowed) {
    TestHttpServer plain;
    plain.Route("/", TestResponse::Ok("plain"));
    TestHttpServer secure(Serving(*trusted_, {"localhost"}, {"127.0.0.1"}));
    auto down = TestResponse::WithStatus(302, "Found");
    down.Headers = {{"Location", plain.Url("/")}};
    secure.Route("/down", down);
    SocketsHttpHandler handler;

    // The https 302 pointing at http is returned as it is, and the plain server is never asked.
    EXPECT_EQ(Send(handler, HttpMethod::Get(), secure.Url("/down"))->StatusCode(), 302);
    EXPECT_TRUE(plain.Requests().empty());
}

// A program that disposes its handler and lets another thread drop the last reference as main
// returns must exit cleanly: nothing of a disposed handler uses OpenSSL any more, which is torn
// down at exit (sanitizer builds of the probe report it and fail).
TEST(SocketsHttpHandlerExit, AHandlerLetGoOfAsTheProgramExitsLeavesOpenSslAlone) {
    // HANDLER_EXIT_PROBE names the probe program. Success needs both a clean exit status and
    // exactly "ended\n" as its whole output.
    ProgramRun run = RunProgram(HANDLER_EXIT_PROBE);
    EXPECT_TRUE(run.Succeeded) << run.Output;
    EXPECT_EQ(run.Output, "ended\n");
}

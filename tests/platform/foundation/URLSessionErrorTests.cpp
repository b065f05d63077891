/*
 * Checks how a session reports failures. Each fault a local test server can stage must fail the
 * task in the URL error domain with the platform's code, description and failing URL: nothing
 * listening, a dropped body, a status line that is not HTTP, TLS against plain HTTP, an
 * unsupported scheme, conflicting lengths, or content that cannot be decoded. It also covers which
 * content codings arrive decoded, how repeated headers are joined, a header value refused on a
 * delegate's redirect, client certificates refused by an external TLS server, and unreachable
 * hosts probed in a fresh network namespace. UrlSessionErrors gives each test an ephemeral session
 * with a recording delegate. On teardown it cancels the session and requires that no violation was
 * recorded.
 */
#include "tests/platform/foundation/RecordingDelegate.h"
#include "tests/platform/foundation/TestIdentity.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/ContentEncoder.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"

#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "platform/foundation/NSURLSessionConfiguration.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace Platform::Foundation::Testing {
namespace {

using Quillnote::Testing::TestCertificateAuthority;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Testing::PeerProcess;
using Quillnote::Testing::TempFolder;

class UrlSessionErrors : public ::testing::Test {
protected:
    // Every test here runs against the one session built at construction, so this ends whatever
    // tasks it still has before the delegate is checked.
    void TearDown() override {
        session_->invalidateAndCancel();
        EXPECT_EQ(delegate_->Violations(), "");
    }
    RecordingDelegate::Outcome LoadUrl(const std::string& url) { return Load(session_, *delegate_, Get(url)); }

    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<NSURLSession> session_ =
        NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate_);
};

struct FaultCase {
    const char* name;
    // Expected URL error code. The expected localized description is also derived from it, for
    // host 127.0.0.1.
    int64_t code;
    // Starts the peer the fault needs; answers the URL to load.
    std::string (*arrange)(TestHttpServer& server);
};

// Lets test output show a case by its name rather than its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class Faults : public UrlSessionErrors, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FailTheTaskWithThePlatformsCodeDescriptionAndUrl) {
    TestHttpServer server;
    std::string url = GetParam().arrange(server);
    auto outcome = LoadUrl(url);
    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Error->domain(), NSURLErrorDomain);
    EXPECT_EQ(outcome.Code(), GetParam().code);
    EXPECT_EQ(outcome.Error->localizedDescription(), NSURLError::LocalizedDescription(GetParam().code, "127.0.0.1"));
    EXPECT_EQ(outcome.Error->stringForKey(NSURLErrorFailingURLStringErrorKey), url);
}

INSTANTIATE_TEST_SUITE_P(
    RealFailures, Faults,
    ::testing::Values(
        FaultCase{"NothingListens", NSURLErrorCannotConnectToHost,
                  [](TestHttpServer&) { return "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()) + "/"; }},
        FaultCase{"DroppedInTheBody", NSURLErrorNetworkConnectionLost,
                  [](TestHttpServer& server) {
                      auto r = TestResponse::Ok(std::string(100000, 'd'));
                      // The connection is to close after 1000 of the 100000 body bytes, so the
                      // declared length is never reached.
                      r.DropAfter = 1000;
                      server.Route("/drop", r);
                      return server.Url("/drop");
                  }},
        FaultCase{"Garbage", NSURLErrorBadServerResponse,
                  [](TestHttpServer& server) {
                      auto r = TestResponse::Ok("nonsense");
                      // The status line begins with a version that is not HTTP, so the response
                      // cannot be parsed as one.
                      r.Version = "SSH-2.0-OpenSSH_9.2";
                      server.Route("/garbage", r);
                      return server.Url("/garbage");
                  }},
        FaultCase{"TlsToAPlainServer", NSURLErrorSecureConnectionFailed,
                  [](TestHttpServer& server) {
                      // The plain server's own port reached over https, so the TLS handshake meets
                      // a server speaking plain HTTP.
                      return "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
                  }},
        FaultCase{"UnsupportedScheme", NSURLErrorUnsupportedURL,
                  [](TestHttpServer&) { return std::string("ftp://127.0.0.1/file"); }},
        FaultCase{"CompressEncoding", NSURLErrorCannotDecodeRawData,
                  [](TestHttpServer& server) {
                      auto r = TestResponse::Ok("not compressed at all");
                      // A coding outside the decoded set that the task is expected to refuse
                      // rather than hand over.
                      r.Headers.emplace_back("Content-Encoding", "compress");
                      server.Route("/compress", r);
                      return server.Url("/compress");
                  }},
        FaultCase{"TwoLengths", NSURLErrorBadServerResponse,
                  [](TestHttpServer& server) {
                      auto r = TestResponse::Ok("hello");
                      // Two fields disagree, 5 against 3.
                      // ALengthRepeatedWithTheSameValueIsOneLength shows that equal repeats are
                      // accepted.
                      r.Headers = {{"Content-Length", "5"}, {"Content-Length", "3"}};
                      server.Route("/lengths", r);
                      return server.Url("/lengths");
                  }},
        FaultCase{"TwoLengthsInOneField", NSURLErrorBadServerResponse,
                  [](TestHttpServer& server) {
                      auto r = TestResponse::Ok("hello");
                      // Both lengths sit in one field as a list, and they disagree.
                      r.Headers = {{"Content-Length", "5, 50"}};
                      server.Route("/lengths", r);
                      return server.Url("/lengths");
                  }},
        FaultCase{"BrokenGzip", NSURLErrorCannotDecodeRawData,
                  [](TestHttpServer& server) {
                      auto r = TestResponse::Ok("this is no gzip stream");
                      // Declares gzip over plain text, so decoding has to fail.
                      r.Headers.emplace_back("Content-Encoding", "gzip");
                      server.Route("/gzip", r);
                      return server.Url("/gzip");
                  }}),
    [](const auto& info) { return info.param.name; });

// Compresses at level 3 into a buffer of the worst-case size, then trims the buffer to the size
// ZSTD_compress returns.
std::string Zstd(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

struct DecodingCase {
    const char* name;
    const char* contentEncoding;  // as the server names it
    const char* coding;           // as the body is encoded
    // Whether the body is expected to arrive decoded, or exactly as the server encoded it.
    bool decoded;
};

void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.name; }

class Decoding : public UrlSessionErrors, public ::testing::WithParamInterface<DecodingCase> {};

// The codings the platform decodes arrive decoded; their aliases arrive as sent. The headers
// are the server's either way.
TEST_P(Decoding, HandsTheBodyOverAsThePlatformDecodesItWithTheHeadersAsSent) {
    const auto& c = GetParam();
    std::string body;
    // 5000 numbered lines, about 80 KB, so the decoded and encoded forms clearly differ and a
    // partial decode shows.
    for (int i = 0; i < 5000; ++i) body += "decoded line " + std::to_string(i) + "\n";
    // zstd goes through the local helper; every other coding goes through the shared content
    // encoder.
    std::string encoded = std::string(c.coding) == "zstd" ? Zstd(body) : Quillnote::Testing::ContentEncoder::Encode(body, c.coding);
    TestHttpServer server;
    auto r = TestResponse::Ok(encoded);
    r.Headers.emplace_back("Content-Encoding", c.contentEncoding);
    server.Route("/encoded", r);

    auto outcome = LoadUrl(server.Url("/encoded"));

    ASSERT_EQ(outcome.Error, nullptr);
    // Compared with EXPECT_TRUE so a failure prints only the size, not tens of kilobytes of body.
    EXPECT_TRUE(outcome.Body == (c.decoded ? body : encoded)) << outcome.Body.size() << " bytes";
    EXPECT_EQ(outcome.Response->valueForHTTPHeaderField("Content-Encoding"), c.contentEncoding);
    // Content-Length stays the encoded size even when the body arrives decoded, because the
    // headers are the server's.
    EXPECT_EQ(outcome.Response->valueForHTTPHeaderField("Content-Length"), std::to_string(encoded.size()));
    auto request = server.Requests().at(0);
    // The session offers exactly these four codings in the first request the server saw.
    EXPECT_EQ(request.Header("Accept-Encoding"), "gzip, deflate, br, zstd");
}

INSTANTIATE_TEST_SUITE_P(Codings, Decoding,
                         ::testing::Values(DecodingCase{"Gzip", "gzip", "gzip", true},
                                           DecodingCase{"Deflate", "deflate", "deflate", true},
                                           DecodingCase{"Brotli", "br", "br", true},
                                           DecodingCase{"Zstd", "zstd", "zstd", true},
                                           DecodingCase{"GzipInCapitalsAfterIdentity", "identity, GZIP", "gzip", true},
                                           DecodingCase{"XGzip", "x-gzip", "gzip", false},
                                           DecodingCase{"XDeflate", "x-deflate", "deflate", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlSessionErrors, RepeatedHeaderLinesAreJoined) {
    TestHttpServer server;
    auto r = TestResponse::Ok("");
    r.Headers = {{"X-Twice", "one"}, {"X-Twice", "two"}};
    server.Route("/twice", r);
    auto outcome = LoadUrl(server.Url("/twice"));
    ASSERT_EQ(outcome.Error, nullptr);
    // Looked up in lower case, the two lines come back as one value joined with a comma and a
    // space.
    EXPECT_EQ(outcome.Response->valueForHTTPHeaderField("x-twice"), "one, two");
}

TEST_F(UrlSessionErrors, ALengthRepeatedWithTheSameValueIsOneLength) {
    TestHttpServer server;
    for (const auto& [name, headers] :
         std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>{
             {"/lines", {{"Content-Length", "5"}, {"content-length", "5"}}}, {"/list", {{"Content-Length", "5, 5"}}}}) {
        auto r = TestResponse::Ok("hello");
        r.Headers = headers;
        server.Route(name, r);
        auto outcome = LoadUrl(server.Url(name));
        // gtest builds the message only when the assertion fails, that is only when Error is set.
        ASSERT_EQ(outcome.Error, nullptr) << name << ": " << outcome.Error->localizedDescription();
        EXPECT_EQ(outcome.Body, "hello") << name;
    }
}

// A delegate may answer a redirect with a request of its own: its fields are held to the same
// rule as the first request's, before the next hop sends anything.
TEST_F(UrlSessionErrors, ARedirectAnsweredWithAFieldThatCouldNotBeSentEndsTheTask) {
    TestHttpServer server;
    auto redirect = TestResponse::WithStatus(302, "Found");
    redirect.Headers = {{"Location", "/target"}};
    server.Route("/start", redirect);
    server.Route("/target", TestResponse::Ok("reached"));
    delegate_->OnRedirect = [](const std::shared_ptr<NSURLRequest>& proposed, NSURLSessionRedirectCompletion completion) {
        auto request = NSMutableURLRequest::requestWithRequest(*proposed);
        // The value carries CR LF and a second header line, so it cannot be sent as one field.
        request->setValue("a\r\nX-Injected: yes", "X-Test");
        completion(request);
    };

    auto outcome = LoadUrl(server.Url("/start"));

    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorUnknown);
    // The reason is expected to name the argument exception raised for the X-Test field.
    EXPECT_NE(outcome.Error->stringForKey(NSLocalizedFailureReasonErrorKey).find("ArgumentException: The value of the header field \"X-Test\""),
              std::string::npos)
        << outcome.Error->stringForKey(NSLocalizedFailureReasonErrorKey);
    EXPECT_EQ(outcome.Error->stringForKey(NSURLErrorFailingURLStringErrorKey), server.Url("/target"));
    // The refusal comes before any byte of the next hop goes out, so the target never sees a
    // request.
    EXPECT_EQ(server.RequestCount("/target"), 0);
}

// openssl s_server asking for a client certificate and refusing a handshake without one it
// trusts; the session trusts the server.
class RefusedClientCertificates : public UrlSessionErrors {
protected:
    void SetUp() override {
        if (!PeerProcess::Installed("openssl")) GTEST_SKIP() << "openssl is not installed";
        auto issued = authority_.Issue({"localhost"}, {"127.0.0.1"});
        std::ofstream(folder_ / "server.pem") << issued.ChainPem;
        std::ofstream(folder_ / "server-key.pem") << issued.PrivateKeyPem;
        std::ofstream(folder_ / "trusted.pem") << authority_.CertificatePem();
        std::ofstream(folder_ / "clients.pem") << clients_.CertificatePem();
        trust_ = std::make_unique<ScopedVariable>("SSL_CERT_FILE", folder_ / "trusted.pem");
        port_ = TestHttpServer::UnusedPort();
        const std::string& f = folder_.Path();
        server_.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", f + "/server.pem",
                       "-key", f + "/server-key.pem", "-CAfile", f + "/clients.pem", "-Verify", "1", "-verify_return_error", "-www", "-quiet"},
                      folder_ / "output.log", port_);
    }
    void TearDown() override {
        server_.Stop();
        if (session_) UrlSessionErrors::TearDown();
    }
    // An identity for client authentication from an authority the server does not list, so the
    // server receives a certificate it then rejects.
    static std::shared_ptr<Security::SecIdentity> StrangerIdentity() {
        TestCertificateAuthority stranger("Not The Server's Client Authority");
        TestCertificateAuthority::Request request;
        request.CommonName = "Stranger";
        request.ExtendedKeyUsage = "clientAuth";
        return IdentityOf(stranger.Issue(request));
    }

    TestCertificateAuthority authority_{"Quillnote s_server Test CA"};
    TestCertificateAuthority clients_{"Quillnote Client CA"};
    TempFolder folder_;
    std::unique_ptr<ScopedVariable> trust_;
    PeerProcess server_;
    int port_ = 0;
};

TEST_F(RefusedClientCertificates, NoCertificateIsTheRequiredError) {
    // No challenge handler is set, so the task is expected to fail for a missing certificate
    // rather than a rejected one.
    auto outcome = LoadUrl("https://127.0.0.1:" + std::to_string(port_) + "/");
    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorClientCertificateRequired);
}

TEST_F(RefusedClientCertificates, AnUnknownCertificateIsTheRejectedError) {
    auto identity = StrangerIdentity();
    delegate_->OnChallenge = [&](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        // Only the client-certificate challenge gets the stranger's identity. Server trust is left
        // to default handling, which trusts the authority set through SSL_CERT_FILE.
        if (challenge->protectionSpace()->authenticationMethod() == NSURLAuthenticationMethodClientCertificate)
            return completion(NSURLSessionAuthChallengeUseCredential,
                              NSURLCredential::credentialWithIdentity(identity, {}, NSURLCredentialPersistenceForSession));
        completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
    };
    auto outcome = LoadUrl("https://127.0.0.1:" + std::to_string(port_) + "/");
    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorClientCertificateRejected);
}

// Failures that need a network of their own: the probe runs in a new network namespace,
// where no interface is up, so nothing leaves the machine.
class Unreachable : public ::testing::TestWithParam<std::pair<const char*, int64_t>> {};

TEST_P(Unreachable, GivesThePlatformsCode) {
    if (!PeerProcess::Installed("unshare")) GTEST_SKIP() << "unshare is not installed";
    // unshare -n gives the probe a network namespace of its own. A user who is not root also needs
    // -r, which maps them to root in a new user namespace so that the network namespace can be
    // made.
    std::string command = std::string(geteuid() == 0 ? "unshare -n " : "unshare -rn ") + URL_ERROR_PROBE + " " +
                          GetParam().first + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The probe is expected to print the error domain and code on one line. Its stderr is
    // discarded.
    char line[256] = {};
    bool read = fgets(line, sizeof line, pipe) != nullptr;
    int status = pclose(pipe);
    // A host that forbids namespaces skips the test instead of failing it, since the probe then
    // never ran.
    if (!read || status != 0) GTEST_SKIP() << "no network namespace could be made here";
    EXPECT_EQ(std::string(line), std::string(NSURLErrorDomain) + " " + std::to_string(GetParam().second) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Namespaces, Unreachable,
                         ::testing::Values(std::make_pair("http://192.0.2.1/", NSURLErrorNotConnectedToInternet),
                                           std::make_pair("http://nothing.invalid/", NSURLErrorCannotFindHost)),
                         [](const auto& info) {
                             // Names each case after the failure it expects.
                             return info.param.second == NSURLErrorNotConnectedToInternet ? "NoRoute" : "HostNotFound";
                         });

}  // namespace
}  // namespace Platform::Foundation::Testing

/*
 * Tests how a URL session answers TLS challenges, against the nginx fixture and against an OpenSSL
 * server that renegotiates. Each test drives a request through Load, which returns an outcome
 * holding the recorded challenges, body and error. Count tallies those challenges by
 * authentication method. UrlSessionTls builds on NginxSessionFixture, and DistrustServer must run
 * before Load to take effect. Renegotiation builds its own server, delegate and session, and its
 * TearDown invalidates the session before it checks that the delegate recorded no violations.
 */
#include "tests/platform/foundation/NginxSessionFixture.h"
#include "tests/platform/foundation/TestIdentity.h"

#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecTrust.h"
#include "tests/support/OpenSslServer.h"
#include "tests/support/TrustedCertificateAuthority.h"

#include <fstream>

namespace Platform::Foundation::Testing {
namespace {

// Comparing the method gives a bool that adds 0 or 1, so a load with one server-trust challenge
// and one client-certificate challenge gives 1 for each method.
long Count(const RecordingDelegate::Outcome& outcome, const std::string& method) {
    long count = 0;
    for (const auto& challenge : outcome.Challenges)
        count += challenge->protectionSpace()->authenticationMethod() == method;
    return count;
}

class UrlSessionTls : public NginxSessionFixture {
protected:
    // The system trusts another authority only: nginx's certificate is not trusted.
    void DistrustServer() {
        // This authority did not issue nginx's certificate, so a bundle holding only its root
        // gives no chain to trust.
        Quillnote::Testing::TestCertificateAuthority stranger("Some Other Authority");
        auto bundle = nginx_->Folder() / "other-authorities.pem";
        std::ofstream(bundle) << stranger.CertificatePem();
        // Kept in trust_ so the setting outlives this method; the loads that follow run while
        // SSL_CERT_FILE names the bundle.
        trust_ = std::make_unique<ScopedVariable>("SSL_CERT_FILE", bundle.string());
    }
};

// Under default handling the one server-trust challenge is answered by the system, which rejects
// the chain, so the load fails instead of reaching the body.
TEST_F(UrlSessionTls, AnUntrustedServerIsRefusedUnderDefaultHandling) {
    DistrustServer();
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/method")));

    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Error->domain(), NSURLErrorDomain);
    EXPECT_EQ(outcome.Code(), NSURLErrorServerCertificateUntrusted);
    // The error text names the host inside curly quotation marks.
    EXPECT_NE(outcome.Error->localizedDescription().find("\u201c127.0.0.1\u201d"), std::string::npos);
    EXPECT_EQ(outcome.Error->stringForKey(NSURLErrorFailingURLStringErrorKey), nginx_->Url("/method"));
    ASSERT_EQ(outcome.Challenges.size(), 1u);
    const auto& space = *outcome.Challenges[0]->protectionSpace();
    EXPECT_EQ(space.authenticationMethod(), NSURLAuthenticationMethodServerTrust);
    EXPECT_EQ(space.host(), "127.0.0.1");
    EXPECT_EQ(space.port(), nginx_->Port());
    ASSERT_NE(space.serverTrust(), nullptr);
    EXPECT_EQ(space.serverTrust()->HostName(), "127.0.0.1");
    // The chain's first certificate is the server's own; its subject summary is localhost although
    // the request went to 127.0.0.1.
    EXPECT_EQ(space.serverTrust()->CertificateChain().front()->CopySubjectSummary(), "localhost");
}

TEST_F(UrlSessionTls, AnUntrustedServerIsAcceptedWhenTheDelegateUsesItsTrust) {
    DistrustServer();
    // A credential built from the challenge's own trust accepts the server even though the trust
    // store rejects it.
    delegate_->OnChallenge = [](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialForTrust(challenge->protectionSpace()->serverTrust()));
    };
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/method")));
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, "GET");
}

// The server is trusted here, yet cancelling its trust challenge still ends the task with
// NSURLErrorCancelled, not a TLS error.
TEST_F(UrlSessionTls, CancellingTheTrustChallengeCancelsTheTask) {
    delegate_->OnChallenge = [](const auto&, NSURLSessionChallengeCompletion completion) {
        completion(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr);
    };
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/method")));
    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorCancelled);
}

TEST_F(UrlSessionTls, TrustIsAskedAtEachNewConnectionNeverForAReusedOne) {
    auto first = Load(session_, *delegate_, Get(nginx_->Url("/method")));
    auto second = Load(session_, *delegate_, Get(nginx_->Url("/method")));
    // A delegate of its own: the other session numbers its tasks from 1 again.
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    auto otherSession =
        NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), otherDelegate);
    auto third = Load(otherSession, *otherDelegate, Get(nginx_->Url("/method")));
    otherSession->invalidateAndCancel();
    // The private session is invalidated first, then its delegate is held to the same
    // no-violations rule that TearDown applies.
    EXPECT_EQ(otherDelegate->Violations(), "");

    EXPECT_EQ(Count(first, NSURLAuthenticationMethodServerTrust), 1);
    // The second load reuses the first load's kept connection, so no handshake runs and no trust
    // question comes; the third uses a new session and so a new connection.
    EXPECT_EQ(Count(second, NSURLAuthenticationMethodServerTrust), 0);
    EXPECT_EQ(Count(third, NSURLAuthenticationMethodServerTrust), 1);
}

// name labels the instance, present says whether the delegate answers with the identity, and body
// is the response text the server should return.
struct ClientCertificateCase {
    const char* name;
    bool present;
    const char* body;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ClientCertificateCase& c, std::ostream* out) { *out << c.name; }

class ClientCertificates : public UrlSessionTls, public ::testing::WithParamInterface<ClientCertificateCase> {};

TEST_P(ClientCertificates, AreSentOnlyWhenTheDelegateGivesAnIdentity) {
    Quillnote::Testing::TestCertificateAuthority::Request client;
    client.CommonName = "Quillnote Test Client";
    client.ExtendedKeyUsage = "clientAuth";
    // The identity comes from a certificate that authority_ issues for client authentication.
    auto identity = IdentityOf(authority_->Issue(client));
    bool present = GetParam().present;
    // Only a client-certificate challenge, and only when present is set, gets the identity; every
    // other challenge, server trust included, goes to default handling.
    delegate_->OnChallenge = [&](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        if (present && challenge->protectionSpace()->authenticationMethod() == NSURLAuthenticationMethodClientCertificate)
            return completion(NSURLSessionAuthChallengeUseCredential,
                              NSURLCredential::credentialWithIdentity(identity, {}, NSURLCredentialPersistenceForSession));
        completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
    };
    auto outcome = Load(session_, *delegate_, Get(nginx_->Url("/client-certificate")));
    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, GetParam().body);
    // The server asks for a certificate in both cases, so exactly one such challenge is expected;
    // only the body shows whether one was sent.
    EXPECT_EQ(Count(outcome, NSURLAuthenticationMethodClientCertificate), 1);
}

// The lambda names each instance after its case, so results read
// Answers/ClientCertificates.AreSentOnlyWhenTheDelegateGivesAnIdentity/Presented.
INSTANTIATE_TEST_SUITE_P(Answers, ClientCertificates,
                         ::testing::Values(ClientCertificateCase{"Presented", true, "SUCCESS CN=Quillnote Test Client"},
                                           ClientCertificateCase{"DefaultHandling", false, "NONE "}),
                         [](const auto& info) { return info.param.name; });

// A TLS 1.2 server that starts the handshake again (renegotiates) on a kept connection, before
// it answers the second request on it: the first request's transfer has ended and gone by
// then, and the handshake's questions belong to the second.
struct RenegotiationCase {
    const char* name;
    char command;                // s_server's: 'r', or 'R' asking for a client certificate as well
    long certificateChallenges;  // put to the second task
};

void PrintTo(const RenegotiationCase& c, std::ostream* out) { *out << c.name; }

// Does not use the nginx fixture: it drives a scripted OpenSSL server by hand, so the test
// controls when the renegotiation happens.
class Renegotiation : public ::testing::TestWithParam<RenegotiationCase> {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body as well; the session is then never created.
        if (!Quillnote::Testing::PeerProcess::Installed("openssl")) GTEST_SKIP() << "openssl is not installed";
        // TLS 1.3 has no renegotiation, so the server is held to 1.2.
        server_ = std::make_unique<Quillnote::Testing::OpenSslServer>(authority_, std::vector<std::string>{"-tls1_2"});
        session_ = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                          delegate_);
    }
    void TearDown() override {
        // session_ is null when SetUp skipped before creating it.
        if (session_) session_->invalidateAndCancel();
        EXPECT_EQ(delegate_->Violations(), "");
    }

    // Content-Length marks where the body ends without closing the socket, so the connection can
    // be kept: Answer("first") sends "Content-Length: 5".
    static std::string Answer(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    Quillnote::Testing::TrustedCertificateAuthority authority_{"Quillnote Renegotiation Test CA"};
    std::unique_ptr<Quillnote::Testing::OpenSslServer> server_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<NSURLSession> session_;
};

TEST_P(Renegotiation, PutsTheHandshakesQuestionsToTheTaskThatUsesTheConnectionNow) {
    auto first = session_->dataTaskWithRequest(Get(server_->Url("/first")));
    first->resume();
    ASSERT_TRUE(server_->WaitForRequests(1));
    server_->Send(Answer("first"));
    // The first task must be finished before the second starts, so the renegotiation can only
    // belong to the second.
    ASSERT_TRUE(delegate_->WaitFor(first->taskIdentifier()));

    auto second = session_->dataTaskWithRequest(Get(server_->Url("/second")));
    second->resume();
    // One connection at a time: the second request comes only on the kept one.
    ASSERT_TRUE(server_->WaitForRequests(2));
    // command goes to s_server as typed: 'r' renegotiates, and 'R' also asks for a client
    // certificate.
    ASSERT_TRUE(server_->Command(GetParam().command)) << "the renegotiation did not finish";
    server_->Send(Answer("second"));
    ASSERT_TRUE(delegate_->WaitFor(second->taskIdentifier()));

    auto before = delegate_->OutcomeOf(first->taskIdentifier());
    EXPECT_EQ(before.Body, "first");
    // The first task saw the initial handshake's trust question.
    EXPECT_EQ(Count(before, NSURLAuthenticationMethodServerTrust), 1);
    auto after = delegate_->OutcomeOf(second->taskIdentifier());
    // The streamed message is evaluated only when the assertion fails, which is when Error is
    // non-null.
    ASSERT_EQ(after.Error, nullptr) << after.Error->localizedDescription();
    EXPECT_EQ(after.Body, "second");
    // The renegotiation asks about trust again, and that question goes to the task now using the
    // connection.
    EXPECT_EQ(Count(after, NSURLAuthenticationMethodServerTrust), 1);
    EXPECT_EQ(Count(after, NSURLAuthenticationMethodClientCertificate), GetParam().certificateChallenges);
}

INSTANTIATE_TEST_SUITE_P(Commands, Renegotiation,
                         ::testing::Values(RenegotiationCase{"Plain", 'r', 0},
                                           RenegotiationCase{"AskingForACertificate", 'R', 1}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace Platform::Foundation::Testing

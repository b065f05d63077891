// Authentication challenges: server trust, client certificates, server and proxy credentials.
// Through nginx and openssl's test server where they ask; by direct call for the kinds no
// server here asks for.
#include "platform/http/AuthenticationException.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/WebRequestException.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/foundation/NSURLAuthenticationChallenge.h"
#include "platform/foundation/NSErrorException.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/http/ICredentials.h"
#include "platform/http/IWebProxy.h"
#include "platform/runtime/Uri.h"
#include "platform/security/SecTrust.h"
#include "platform/security/X509Certificate2.h"
#include "platform/security/X509CertificateCollection.h"
#include "tests/support/Eventually.h"
#include "tests/support/OpenSslServer.h"
#include "tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace Quillnote::Html::Mac::Testing {
namespace {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Platform::Http::AuthenticationException;
using Platform::Http::HttpMethod;
using Platform::Http::HttpRequestException;
using Platform::Http::HttpRequestMessage;
using Platform::Http::NetworkCredential;
using Platform::Http::WebRequestException;
using Quillnote::Testing::Await;
using Quillnote::Testing::Eventually;
using Quillnote::Testing::TestResponse;

// Answers every lookup with one user name and password, and remembers what was asked.
class Credentials : public Platform::Http::ICredentials {
public:
    Credentials(std::string user, std::string password) : credential_{std::move(user), std::move(password)} {}
    std::optional<NetworkCredential> GetCredential(const Uri& uri, const std::string& authType) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(uri.AbsoluteUri() + " " + authType);
        return credential_;
    }
    std::vector<std::string> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    NetworkCredential credential_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;  // guarded by mutex_
};

std::exception_ptr FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "no error";
    return nullptr;
}

TEST_F(TransportTest, ATrustOverrideDecidesAndItsRefusalIsTheSendersError) {
    nginx_->AddFile("file", "trusted");
    // The authority is no longer trusted: only the override can let the request through.
    trust_ = std::make_unique<ScopedVariable>("SSL_CERT_FILE", "/dev/null");
    std::vector<std::string> asked;
    handler_->SetTrustOverride([&](UrlSessionHandler&, const std::optional<std::string>& url, const auto& trust) {
        asked.push_back(url.value_or("<none>") + " " + (trust ? trust->HostName() : "<no trust>"));
        return true;
    });
    EXPECT_EQ(ReadBody(Get(nginx_->Url("/file"))), "trusted");
    EXPECT_EQ(asked, (std::vector<std::string>{nginx_->Url("/file") + " 127.0.0.1"}));

    auto refusing = std::dynamic_pointer_cast<UrlSessionHandler>(Quillnote::Html::Mac::UpdateDownloadHandler::Create());
    refusing->SetTrustOverride([](UrlSessionHandler&, const auto&, const auto&) { return false; });
    auto error = FailureOf([&] {
        Await(refusing->SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url("/file")), {}));
    });
    refusing->Dispose();
    EXPECT_TRUE(Errors::Is<HttpRequestException>(error));
    EXPECT_EQ(Errors::Message(error), "An error occurred while sending the request.");
    auto inner = Errors::Inner(error);
    EXPECT_TRUE(Errors::Is<WebRequestException>(inner));
    EXPECT_EQ(Errors::Message(inner), "Error: TrustFailure");
}

TEST_F(TransportTest, AnUntrustedServerFailsWithThePlatformsErrorByDefault) {
    trust_ = std::make_unique<ScopedVariable>("SSL_CERT_FILE", "/dev/null");
    auto error = FailureOf([&] { Get(nginx_->Url("/method")); });
    EXPECT_TRUE(Errors::Is<HttpRequestException>(error));
    EXPECT_NE(Errors::Message(error).find("certificate"), std::string::npos) << Errors::Message(error);
}

TEST_F(TransportTest, AClientCertificateIsChosenFromTheCollectionOrItsAbsenceRecorded) {
    // nginx asks, and serves whoever answers nothing: the request goes through.
    EXPECT_EQ(ReadBody(Get(nginx_->Url("/client-certificate"))), "NONE ");

    Quillnote::Testing::TestCertificateAuthority::Request client;
    client.CommonName = "Quillnote Client";
    client.ExtendedKeyUsage = "clientAuth";
    auto issued = authority_->Issue(client);
    auto withCertificate = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    withCertificate->ClientCertificates()->Add(
        Platform::Security::X509Certificate2::CreateFromPem(issued.CertificatePem, issued.PrivateKeyPem));
    auto response = Await(withCertificate->SendAsync(
        std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url("/client-certificate")), {}));
    EXPECT_EQ(ReadBody(response), "SUCCESS CN=Quillnote Client");
    withCertificate->Dispose();
}

TEST_F(TransportTest, AServerThatRequiresACertificateFailsWithTheRecordedAbsence) {
    if (!Quillnote::Testing::PeerProcess::Installed("openssl")) GTEST_SKIP() << "openssl is not installed";
    auto issued = authority_->Issue({"localhost"}, {"127.0.0.1"});
    auto folder = nginx_->Folder();
    std::ofstream(folder / "strict.pem") << issued.ChainPem;
    std::ofstream(folder / "strict-key.pem") << issued.PrivateKeyPem;
    std::ofstream(folder / "clients.pem") << authority_->CertificatePem();
    int port = Quillnote::Testing::TestHttpServer::UnusedPort();
    Quillnote::Testing::PeerProcess strict;
    strict.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                  (folder / "strict.pem").string(), "-key", (folder / "strict-key.pem").string(), "-CAfile",
                  (folder / "clients.pem").string(), "-Verify", "1", "-verify_return_error", "-www", "-quiet"},
                 folder / "s_server.log", port);
    auto error = FailureOf([&] { Get("https://127.0.0.1:" + std::to_string(port) + "/"); });
    EXPECT_TRUE(Errors::Is<HttpRequestException>(error));
    auto inner = Errors::Inner(error);
    ASSERT_TRUE(Errors::Is<WebRequestException>(inner));
    EXPECT_EQ(Errors::Message(inner), "Error: Certificate Required");
    EXPECT_TRUE(Errors::Is<AuthenticationException>(Errors::Inner(inner)));

    // With the switch on, nothing is recorded: the platform's own error.
    ScopedSwitch noHandling(UrlSessionHandler::NoMissingCertificateHandlingSwitch);
    auto other = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    auto platformError = FailureOf([&] {
        Await(other->SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(),
                                                                     "https://127.0.0.1:" + std::to_string(port) + "/"),
                               {}));
    });
    other->Dispose();
    EXPECT_TRUE(Errors::Is<HttpRequestException>(platformError));
    EXPECT_NE(Errors::Message(platformError), "An error occurred while sending the request.");
}

// A server that asks for a client certificate and goes on without one: the handler records the
// missing certificate, yet a later failure that it did not cause keeps its own error. A server
// that requires one fails for want of it, and that failure is the recorded one.
TEST_F(TransportTest, ARecordedMissingCertificateStandsOnlyForTheFailureItCaused) {
    using Quillnote::Testing::OpenSslServer;
    if (!Quillnote::Testing::PeerProcess::Installed("openssl")) GTEST_SKIP() << "openssl is not installed";
    // What the server does while the request is under way, until it has ended.
    using Script = std::function<void(OpenSslServer&, const std::function<bool()>& ended)>;
    const Script redirectForever = [](OpenSslServer& server, const auto& ended) {
        for (std::size_t requests = 1; !ended();)
            if (server.WaitForRequests(requests, std::chrono::milliseconds(100))) {
                server.Send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
                ++requests;
            }
    };
    const Script silent = [](OpenSslServer&, const auto&) {};
    const Script drop = [](OpenSslServer& server, const auto&) {
        ASSERT_TRUE(server.WaitForRequests(1));
        ASSERT_TRUE(server.Command('q'));
    };
    const Script answer = [](OpenSslServer& server, const auto&) {
        ASSERT_TRUE(server.WaitForRequests(1));
        server.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    };
    struct Case {
        const char* name;
        const char* certificate;  // s_server's -verify (asks) or -Verify (requires)
        Script script;
        double timeout;  // seconds of silence the request allows
        int64_t code;    // the platform's error, 0 for none
        bool recorded;   // the sender's error is the recorded missing certificate
    };
    const Case cases[] = {
        {"redirect loop", "-verify", redirectForever, 10, NSURLErrorHTTPTooManyRedirects, false},
        {"time-out", "-verify", silent, 1, NSURLErrorTimedOut, false},
        {"dropped connection", "-verify", drop, 10, NSURLErrorNetworkConnectionLost, false},
        {"success", "-verify", answer, 10, 0, false},
        {"required, none offered", "-Verify", silent, 10, NSURLErrorClientCertificateRequired, true},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        OpenSslServer server(*authority_, {scenario.certificate, "1"});
        auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
        configuration->setTimeoutIntervalForRequest(scenario.timeout);
        auto handler = std::make_shared<UrlSessionHandler>(configuration);
        auto sent = handler->SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server.Url("/loop")), {});
        scenario.script(server, [&] { return sent.IsCompleted(); });
        if (scenario.code == 0) {
            EXPECT_EQ(ReadBody(Await(sent)), "ok");
        } else {
            auto error = FailureOf([&] { Await(sent); });
            EXPECT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
            auto inner = Errors::Inner(error);
            if (scenario.recorded) {
                EXPECT_TRUE(Errors::Is<WebRequestException>(inner));
                EXPECT_EQ(Errors::Message(inner), "Error: Certificate Required");
            } else {
                const auto* platform = dynamic_cast<const NSErrorException*>(Errors::Get(inner));
                EXPECT_NE(platform, nullptr) << Errors::Message(error) << " / " << Errors::Message(inner);
                if (platform) {
                    EXPECT_EQ(platform->Code(), scenario.code);
                }
            }
        }
        handler->Dispose();
    }
}

TEST_F(TransportTest, ServerCredentialsAnswerBasicChallengesUntilTheyAreRefused) {
    nginx_->AddFile("basic/file", "inside");
    struct Case {
        const char* name;
        std::shared_ptr<Credentials> credentials;
        int status;
        std::size_t lookups;
    };
    const Case cases[] = {
        {"none: left to the platform", nullptr, 401, 0},
        {"right ones", std::make_shared<Credentials>("quill", "note"), 200, 1},
        {"wrong ones, refused once", std::make_shared<Credentials>("quill", "wrong"), 401, 1},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        auto handler = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
        if (scenario.credentials) handler->SetServerCredentials(scenario.credentials);
        auto response = Await(
            handler->SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url("/basic/file")), {}));
        EXPECT_EQ(response->StatusCode(), scenario.status);
        if (scenario.credentials) {
            auto asked = scenario.credentials->Asked();
            EXPECT_EQ(asked.size(), scenario.lookups);
            if (!asked.empty()) {
                EXPECT_EQ(asked.front(), nginx_->Url("/basic/file") + " basic");
            }
        }
        handler->Dispose();
    }
}

TEST_F(TransportTest, CredentialsAreWithheldAfterARedirectUnlessTheSwitchAllowsTheSameOrigin) {
    const std::string expected = "Basic cXVpbGw6bm90ZQ==";  // quill:note
    server_->Route("/protected", [&](const Quillnote::Testing::TestRequest& request) {
        if (request.Header("Authorization") == expected) return TestResponse::Ok("inside");
        auto refused = TestResponse::WithStatus(401, "Unauthorized");
        refused.Headers = {{"WWW-Authenticate", "Basic realm=\"test\""}};
        return refused;
    });
    const std::string sameOrigin = server_->Url("/protected");
    const std::string otherHost = server_->Url("/protected", "localhost");
    server_->Route("/same", [&](const auto&) {
        auto moved = TestResponse::WithStatus(302, "Found");
        moved.Headers = {{"Location", sameOrigin}};
        return moved;
    });
    server_->Route("/cross", [&](const auto&) {
        auto moved = TestResponse::WithStatus(302, "Found");
        moved.Headers = {{"Location", otherHost}};
        return moved;
    });
    struct Case {
        const char* start;
        bool allowSameOrigin;
        int status;
    };
    const Case cases[] = {{"/protected", false, 200}, {"/same", false, 401}, {"/same", true, 200},
                          {"/cross", false, 401},     {"/cross", true, 401}};
    for (const auto& scenario : cases) {
        SCOPED_TRACE(std::string(scenario.start) + (scenario.allowSameOrigin ? " allowed" : ""));
        std::optional<ScopedSwitch> allow;
        if (scenario.allowSameOrigin) allow.emplace(UrlSessionHandler::AllowSameOriginRedirectCredentialsSwitch);
        auto handler = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
        handler->SetServerCredentials(std::make_shared<Credentials>("quill", "note"));
        auto response = Await(handler->SendAsync(
            std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url(scenario.start)), {}));
        EXPECT_EQ(response->StatusCode(), scenario.status);
        handler->Dispose();
    }
}

TEST_F(TransportTest, ARequestWithItsOwnAuthorizationKeepsIt) {
    nginx_->AddFile("basic/file", "inside");
    auto credentials = std::make_shared<Credentials>("quill", "note");
    handler_->SetServerCredentials(credentials);
    auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url("/basic/file"));
    request->Headers().Add("Authorization", "Basic bm9ib2R5Om5vdGhpbmc=");
    EXPECT_EQ(Send(request)->StatusCode(), 401);
    EXPECT_TRUE(credentials->Asked().empty());
}

// The kinds of challenge no server here asks for, put to the delegate directly for a request
// in flight.
class DirectChallengeTest : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        if (IsSkipped()) return;
        auto silent = TestResponse::Ok("x");
        silent.DelayBeforeHeaders = std::chrono::milliseconds(-1);
        server_->Route("/silent", silent);
    }

    // Sends a request that gets no answer, then puts the challenge to the handler's delegate.
    std::pair<NSURLSessionAuthChallengeDisposition, std::shared_ptr<NSURLCredential>> Answer(
        const std::shared_ptr<UrlSessionHandler>& handler, NSURLProtectionSpace::Parts space, long previousFailures = 0,
        std::shared_ptr<HttpRequestMessage> request = nullptr) {
        if (!request) request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent"));
        auto task = NewTask(*handler, [&] { sent_.push_back(handler->SendAsync(request, {})); });
        auto session = handler->Session();
        auto delegate = std::dynamic_pointer_cast<NSURLSessionDataDelegate>(session->delegate());
        auto proposed = NSURLCredential::credentialWithUser("proposed", "p", NSURLCredentialPersistenceForSession);
        auto challenge = std::make_shared<NSURLAuthenticationChallenge>(
            std::make_shared<NSURLProtectionSpace>(std::move(space)), proposed, previousFailures, nullptr);
        std::pair<NSURLSessionAuthChallengeDisposition, std::shared_ptr<NSURLCredential>> answer{
            NSURLSessionAuthChallengeRejectProtectionSpace, nullptr};
        int calls = 0;
        delegate->didReceiveChallenge(session, task, challenge,
                                      NSURLSessionChallengeCompletion("test", [&](auto disposition, auto credential) {
                                          ++calls;
                                          answer = {disposition, credential};
                                      }));
        EXPECT_EQ(calls, 1);
        return answer;
    }

    static NSURLProtectionSpace::Parts Space(const std::string& method, const std::string& proxyType = "") {
        NSURLProtectionSpace::Parts parts;
        parts.host = "proxy.example";
        parts.port = 3128;
        parts.protocol = proxyType.empty() ? "http" : "";
        parts.authenticationMethod = method;
        parts.proxyType = proxyType;
        return parts;
    }

    std::vector<UrlSessionHandler::ResponseTask> sent_;
};

class Proxy : public Platform::Http::IWebProxy {
public:
    explicit Proxy(std::shared_ptr<Platform::Http::ICredentials> credentials) : credentials_(std::move(credentials)) {}
    std::optional<Uri> GetProxy(const Uri&) override { return std::nullopt; }
    bool IsBypassed(const Uri&) override { return true; }
    std::shared_ptr<Platform::Http::ICredentials> Credentials() const override { return credentials_; }

private:
    std::shared_ptr<Platform::Http::ICredentials> credentials_;
};

TEST_F(DirectChallengeTest, TheFactorysHandlerLeavesEveryChallengeToThePlatform) {
    for (const auto* method : {&NSURLAuthenticationMethodServerTrust, &NSURLAuthenticationMethodHTTPBasic,
                               &NSURLAuthenticationMethodNegotiate}) {
        auto [disposition, credential] = Answer(handler_, Space(*method));
        EXPECT_EQ(disposition, NSURLSessionAuthChallengePerformDefaultHandling) << *method;
        EXPECT_EQ(credential->user(), "proposed") << *method;
    }
    auto [disposition, credential] = Answer(handler_, Space(NSURLAuthenticationMethodHTTPBasic, NSURLProtectionSpaceHTTPProxy));
    EXPECT_EQ(disposition, NSURLSessionAuthChallengePerformDefaultHandling);
}

TEST_F(DirectChallengeTest, ServerCredentialsRejectUnlistedMethodsAndRefusedOnes) {
    auto credentials = std::make_shared<Credentials>("quill", "note");
    handler_->SetServerCredentials(credentials);
    EXPECT_EQ(Answer(handler_, Space(NSURLAuthenticationMethodNegotiate)).first, NSURLSessionAuthChallengeRejectProtectionSpace);
    auto [disposition, credential] = Answer(handler_, Space(NSURLAuthenticationMethodHTTPDigest));
    EXPECT_EQ(disposition, NSURLSessionAuthChallengeUseCredential);
    EXPECT_EQ(credential->user(), "quill");
    EXPECT_EQ(credentials->Asked(), (std::vector<std::string>{server_->Url("/silent") + " digest"}));
    // The request's own Authorization: the first server challenge, and server trust, are rejected.
    auto own = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent"));
    own->Headers().Add("Authorization", "Bearer abc");
    EXPECT_EQ(Answer(handler_, Space(NSURLAuthenticationMethodHTTPBasic), 0, own).first,
              NSURLSessionAuthChallengeRejectProtectionSpace);
    auto ownTrust = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent"));
    ownTrust->Headers().Add("Authorization", "Bearer abc");
    EXPECT_EQ(Answer(handler_, Space(NSURLAuthenticationMethodServerTrust), 0, ownTrust).first,
              NSURLSessionAuthChallengeRejectProtectionSpace);
}

TEST_F(DirectChallengeTest, ProxyCredentialsAreOfferedOnceUnderTheirTypeOrBasic) {
    auto credentials = std::make_shared<Credentials>("proxy-user", "secret");
    handler_->SetProxy(std::make_shared<Proxy>(credentials));
    auto [disposition, credential] =
        Answer(handler_, Space(NSURLAuthenticationMethodNegotiate, NSURLProtectionSpaceHTTPSProxy));
    EXPECT_EQ(disposition, NSURLSessionAuthChallengeUseCredential);
    EXPECT_EQ(credential->user(), "proxy-user");
    Answer(handler_, Space(NSURLAuthenticationMethodHTTPDigest, NSURLProtectionSpaceHTTPProxy));
    EXPECT_EQ(credentials->Asked(), (std::vector<std::string>{"https://proxy.example:3128/ basic",
                                                              "http://proxy.example:3128/ digest"}));
    // Refused before: left to the platform, not asked again.
    EXPECT_EQ(Answer(handler_, Space(NSURLAuthenticationMethodHTTPBasic, NSURLProtectionSpaceHTTPProxy), 1).first,
              NSURLSessionAuthChallengePerformDefaultHandling);
    EXPECT_EQ(credentials->Asked().size(), 2u);
}

TEST_F(DirectChallengeTest, AChallengeForARequestWhoseSenderCancelledIsCancelled) {
    CancellationTokenSource source;
    auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent"));
    auto sent = handler_->SendAsync(request, source.Token());
    ASSERT_TRUE(Eventually([&] { return !handler_->InflightTasks().empty(); }));
    auto task = handler_->InflightTasks().front();
    source.Cancel();
    auto session = handler_->Session();
    auto delegate = std::dynamic_pointer_cast<NSURLSessionDataDelegate>(session->delegate());
    NSURLSessionAuthChallengeDisposition answer = NSURLSessionAuthChallengeUseCredential;
    delegate->didReceiveChallenge(
        session, task,
        std::make_shared<NSURLAuthenticationChallenge>(
            std::make_shared<NSURLProtectionSpace>(Space(NSURLAuthenticationMethodHTTPBasic)), nullptr, 0, nullptr),
        NSURLSessionChallengeCompletion("test", [&](auto disposition, auto) { answer = disposition; }));
    EXPECT_EQ(answer, NSURLSessionAuthChallengeCancelAuthenticationChallenge);
    EXPECT_THROW(Await(sent), OperationCanceledException);
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Testing

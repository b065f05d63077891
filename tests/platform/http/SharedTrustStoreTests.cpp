// The process reads the system's trusted certificates once; every TLS user verifies against that
// one store, on its own thread.

#include "platform/http/IPAddress.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/http/TcpSocket.h"
#include "platform/http/TlsClientStream.h"
#include "platform/runtime/Files.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecTrust.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <atomic>
#include <functional>
#include <thread>

namespace Platform::Http {
namespace {

using namespace Platform::Runtime;
using namespace Platform::Http::Testing;
using Quillnote::Testing::TempFolder;
using Quillnote::Testing::TestCertificateAuthority;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;

// The certificates of a PEM text, in order.
std::vector<std::shared_ptr<Security::SecCertificate>> Chain(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::vector<std::shared_ptr<Security::SecCertificate>> chain;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        chain.push_back(Security::SecCertificate::CreateWithNative(certificate));
        X509_free(certificate);
    }
    return chain;
}

// Handlers that come and go (each with its I/O thread and TLS context), TLS streams on the shared
// network thread and trust evaluations on threads of their own, all at once, each round on a new
// bundle whose certificates no verification has met. A handler made after all the others have
// gone still finds the store whole.
TEST(SharedTrustStore, HandlersStreamsAndEvaluationsVerifyAtOnceAgainstAFreshStore) {
    constexpr int kRounds = 10;
    constexpr int kEach = 3;
    TestCertificateAuthority authority("Quillnote Shared Root");
    TestHttpServer server(TestHttpServer::Options::Tls(authority, {"localhost"}, {"127.0.0.1"}));
    server.Route("/", TestResponse::Ok("trusted"));
    const std::string chainPem = authority.Issue({"localhost"}, {}).ChainPem;
    TempFolder folder;
    Files::CreateDirectory(folder / "no-certificates");
    ScopedVariable directory("SSL_CERT_DIR", folder / "no-certificates");
    ScopedVariable file("SSL_CERT_FILE", std::nullopt);

    auto viaHandler = [&] {
        SocketsHttpHandler handler;
        return ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/", "127.0.0.1"))) == "trusted";
    };
    auto viaStream = [&] {
        TcpSocket socket(AddressFamily::InterNetwork);
        Await(socket.ConnectAsync(IPAddress::Parse("127.0.0.1"), server.Port(), {}));
        TlsClientStream tls(socket, nullptr);  // only a certificate without a problem passes
        Await(tls.AuthenticateAsClientAsync("localhost", {}));
        return tls.NegotiatedProtocol() != SslProtocols::None;
    };
    auto viaEvaluation = [&] {
        return Security::SecTrust::CreateWithCertificates(Chain(chainPem), "localhost")->EvaluateWithError().Trusted;
    };
    const std::vector<std::function<bool()>> kinds = {viaHandler, viaStream, viaEvaluation};

    for (int round = 0; round < kRounds; ++round) {
        std::string bundle = folder / ("bundle-" + std::to_string(round) + ".pem");
        Files::WriteAllText(bundle, authority.CertificatePem());
        ScopedVariable trusted("SSL_CERT_FILE", bundle);
        std::atomic<int> started{0};
        std::atomic<int> verified{0};
        const int total = kEach * static_cast<int>(kinds.size());
        std::vector<std::thread> threads;
        for (int i = 0; i < total; ++i)
            threads.emplace_back([&, verify = kinds[i % kinds.size()]] {
                started.fetch_add(1);
                while (started.load() < total) std::this_thread::yield();
                try {
                    if (verify()) verified.fetch_add(1);
                } catch (...) {
                }
            });
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(verified.load(), total) << "round " << round;
        EXPECT_TRUE(viaHandler()) << "round " << round << ", after the others";
    }
}

}  // namespace
}  // namespace Platform::Http

#include "platform/security/SecCertificate.h"
#include "platform/security/SecTrust.h"
#include "tests/platform/security/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Platform::Security;
using namespace Platform::Security::Testing;
using Quillnote::Testing::TestCertificateAuthority;

namespace {

// OpenSSL fills a certificate's caches the first time a verification meets it; evaluations that
// meet a freshly loaded store at the same moment must each still see the whole certificate.
TEST(SecTrustConcurrency, EvaluationsThatMeetAFreshStoreAtOnceAllSucceed) {
    constexpr int kEvaluations = 4;
    TestCertificateAuthority authority("Quillnote Test Root");
    std::vector<std::string> chains;
    for (int i = 0; i < kEvaluations; ++i) chains.push_back(authority.Issue({"download.quillnote.test"}, {}).ChainPem);
    TrustedAuthorities store({authority.CertificatePem()});

    for (int round = 0; round < 40; ++round) {
        store.Trust({authority.CertificatePem()});  // a new bundle file, so a new store whose certificates no one has met
        std::atomic<int> started{0};
        std::atomic<int> trusted{0};
        std::vector<std::thread> threads;
        for (const auto& pem : chains)
            threads.emplace_back([&, trust = SecTrust::CreateWithCertificates(Chain(pem), "download.quillnote.test")] {
                started.fetch_add(1);
                while (started.load() < kEvaluations) std::this_thread::yield();
                if (trust->EvaluateWithError().Trusted) trusted.fetch_add(1);
            });
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(trusted.load(), kEvaluations) << "round " << round;
    }
}

}  // namespace

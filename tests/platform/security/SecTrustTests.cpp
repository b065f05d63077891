/*
 * Tests certificate trust evaluation against stores of trusted authorities set up for each test. A
 * table of leaf certificates, each issued by a trusted authority or a stranger and varying in
 * names, addresses, validity dates and key usage, is evaluated for a host name. Each must give the
 * expected failure kind and error text. Further tests show that a leaf alone suffices when its
 * issuer is in the store, and that one trust object follows the store in force at each evaluation.
 * They also show that a raw OpenSSL stack is taken over in order, and that empty or null chains
 * are refused.
 */
#include "platform/runtime/Exception.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecTrust.h"
#include "tests/platform/security/SecurityTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace Platform::Security;
using namespace Platform::Security::Testing;
using Quillnote::Testing::TestCertificateAuthority;
using testing::HasSubstr;

namespace {

// Only the Trusted authority's certificate is put in the store, so a Stranger-issued leaf cannot
// chain.
enum class Issuer { Trusted, Stranger };

struct TrustCase {
    std::string Name;
    Issuer By;
    TestCertificateAuthority::Request Leaf;
    std::string Host;
    SecTrustFailure Expected;
    std::string ErrorPart;  // in the error text when not trusted
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.Name; }

// Builds a request with the given DNS names and IP addresses, leaving validity and key usage at
// the request's defaults.
TestCertificateAuthority::Request Server(std::vector<std::string> names, std::vector<std::string> addresses = {}) {
    TestCertificateAuthority::Request request;
    request.DnsNames = std::move(names);
    request.IpAddresses = std::move(addresses);
    return request;
}

// ExpiredLeaf passes -48h and -1h and expects an expired leaf, while LeafNotYetValid passes 1h and
// 48h and expects one not yet valid. The offsets are therefore taken from the moment of issue.
TestCertificateAuthority::Request Valid(std::chrono::seconds notBefore, std::chrono::seconds notAfter) {
    auto request = Server({"download.quillnote.test"});
    request.NotBefore = notBefore;
    request.NotAfter = notAfter;
    return request;
}

// The leaf is marked for client authentication, which the ClientCertificateOfferedByAServer case
// expects to fail as a server certificate, under the catch-all failure kind.
TestCertificateAuthority::Request ForClients() {
    auto request = Server({"download.quillnote.test"});
    request.ExtendedKeyUsage = "clientAuth";
    return request;
}

class SecTrustEvaluation : public testing::TestWithParam<TrustCase> {
protected:
    // One pair of authorities for the whole table: making keys is the slow part.
    static TestCertificateAuthority& Trusted() {
        // A function-local static is built on first use and then shared by every case in the
        // table.
        static TestCertificateAuthority authority("Quillnote Test Root");
        return authority;
    }
    static TestCertificateAuthority& Stranger() {
        static TestCertificateAuthority authority("Somebody Else's Root");
        return authority;
    }
};

TEST_P(SecTrustEvaluation, AnswersAsTheSystemWould) {
    const TrustCase& c = GetParam();
    // The store lives for this case only and trusts only the trusted authority.
    TrustedAuthorities store({Trusted().CertificatePem()});
    auto issued = (c.By == Issuer::Trusted ? Trusted() : Stranger()).Issue(c.Leaf);

    auto trust = SecTrust::CreateWithCertificates(Chain(issued.ChainPem), c.Host);
    SecTrustResult result = trust->EvaluateWithError();

    // Trusted must agree with Failure being None. Error texts are matched by substring, so each
    // case names only the telling part.
    EXPECT_EQ(result.Trusted, c.Expected == SecTrustFailure::None);
    EXPECT_EQ(result.Failure, c.Expected);
    if (c.Expected == SecTrustFailure::None)
        EXPECT_EQ(result.Error, "");
    else
        EXPECT_THAT(result.Error, HasSubstr(c.ErrorPart));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, SecTrustEvaluation,
    testing::Values(
        TrustCase{"MatchingHost", Issuer::Trusted, Server({"download.quillnote.test"}), "download.quillnote.test",
                  SecTrustFailure::None, ""},
        TrustCase{"HostInOtherCaseWithFinalDot", Issuer::Trusted, Server({"download.quillnote.test"}),
                  "Download.Quillnote.Test.", SecTrustFailure::None, ""},
        TrustCase{"WildcardCoversOneLabel", Issuer::Trusted, Server({"*.quillnote.test"}), "cdn.quillnote.test",
                  SecTrustFailure::None, ""},
        TrustCase{"WildcardDoesNotCoverTwoLabels", Issuer::Trusted, Server({"*.quillnote.test"}),
                  "a.cdn.quillnote.test", SecTrustFailure::HostNameMismatch, "\"a.cdn.quillnote.test\""},
        TrustCase{"AddressInCertificate", Issuer::Trusted, Server({}, {"127.0.0.1"}), "127.0.0.1",
                  SecTrustFailure::None, ""},
        TrustCase{"BracketedIpv6Address", Issuer::Trusted, Server({}, {"::1"}), "[::1]", SecTrustFailure::None, ""},
        TrustCase{"AddressNotInCertificate", Issuer::Trusted, Server({"localhost"}, {"127.0.0.1"}), "127.0.0.2",
                  SecTrustFailure::HostNameMismatch, "does not match the host name \"127.0.0.2\""},
        TrustCase{"WrongHost", Issuer::Trusted, Server({"download.quillnote.test"}), "mirror.quillnote.test",
                  SecTrustFailure::HostNameMismatch,
                  "\"download.quillnote.test\" certificate does not match the host name \"mirror.quillnote.test\""},
        TrustCase{"NoHostChecksTheChainAlone", Issuer::Trusted, Server({"download.quillnote.test"}), "",
                  SecTrustFailure::None, ""},
        TrustCase{"UntrustedIssuer", Issuer::Stranger, Server({"download.quillnote.test"}), "download.quillnote.test",
                  SecTrustFailure::UntrustedIssuer, "is not trusted"},
        TrustCase{"ExpiredLeaf", Issuer::Trusted, Valid(std::chrono::hours(-48), std::chrono::hours(-1)),
                  "download.quillnote.test", SecTrustFailure::Expired,
                  "\"download.quillnote.test\" certificate has expired"},
        TrustCase{"LeafNotYetValid", Issuer::Trusted, Valid(std::chrono::hours(1), std::chrono::hours(48)),
                  "download.quillnote.test", SecTrustFailure::NotYetValid, "is not yet valid"},
        TrustCase{"ClientCertificateOfferedByAServer", Issuer::Trusted, ForClients(), "download.quillnote.test",
                  SecTrustFailure::Other, "failed evaluation"}),
    [](const testing::TestParamInfo<TrustCase>& info) { return info.param.Name; });

TEST(SecTrust, LeafAloneIsTrustedWhenItsAuthorityIsInTheStore) {
    TestCertificateAuthority authority("Quillnote Test Root");
    TrustedAuthorities store({authority.CertificatePem()});
    auto issued = authority.Issue({"download.quillnote.test"}, {});

    // Only the leaf's PEM is passed, without the issuer, so the chain is completed from the store.
    auto trust = SecTrust::CreateWithCertificates(Chain(issued.CertificatePem), "download.quillnote.test");

    EXPECT_TRUE(trust->EvaluateWithError().Trusted);
}

TEST(SecTrust, FollowsTheStoreTheEnvironmentNamesAtEachEvaluation) {
    TestCertificateAuthority authority("Quillnote Test Root");
    TestCertificateAuthority other("Somebody Else's Root");
    TrustedAuthorities store({other.CertificatePem()});
    // The trust object is made while the store trusts only the stranger, and its first evaluation
    // must fail.
    auto trust = SecTrust::CreateWithCertificates(Chain(authority.Issue({"download.quillnote.test"}, {}).ChainPem),
                                                  "download.quillnote.test");
    ASSERT_FALSE(trust->EvaluateWithError().Trusted);

    // Switching the store and evaluating the same object again must now succeed, so the store is
    // not fixed when the trust is created.
    store.Trust({other.CertificatePem(), authority.CertificatePem()});

    EXPECT_TRUE(trust->EvaluateWithError().Trusted);
}

TEST(SecTrust, BuildsFromAHandshakeChainAndKeepsItsOrder) {
    TestCertificateAuthority authority("Quillnote Test Root");
    TrustedAuthorities store({authority.CertificatePem()});
    auto issued = authority.Issue({"download.quillnote.test"}, {});
    auto ders = DerCertificates(issued.ChainPem);
    STACK_OF(X509)* handshake = sk_X509_new_null();
    for (const auto& der : ders) {
        // d2i_X509 moves the cursor past the bytes it reads. The stack takes ownership of each
        // parsed certificate.
        const unsigned char* cursor = der.data();
        sk_X509_push(handshake, d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    }

    auto trust = SecTrust::CreateWithNativeChain(handshake, "download.quillnote.test");
    // Freeing the caller's stack before the checks below shows the trust keeps working without it.
    sk_X509_pop_free(handshake, X509_free);  // the trust holds references of its own

    // The two certificates come back in the order they were given, compared by their DER bytes.
    ASSERT_EQ(trust->CertificateChain().size(), 2u);
    EXPECT_EQ(trust->CertificateChain()[0]->CopyData(), ders[0]);
    EXPECT_EQ(trust->CertificateChain()[1]->CopyData(), ders[1]);
    EXPECT_EQ(sk_X509_num(trust->NativeChain()), 2);
    EXPECT_EQ(trust->HostName(), "download.quillnote.test");
    EXPECT_TRUE(trust->EvaluateWithError().Trusted);
}

// An empty list, a list holding only a null, an empty stack and a null stack are all refused as
// argument errors. The empty stack is freed afterwards, since creation did not take it.
TEST(SecTrust, RefusesAnEmptyChain) {
    EXPECT_THROW(SecTrust::CreateWithCertificates({}, "host"), Platform::Runtime::ArgumentException);
    EXPECT_THROW(SecTrust::CreateWithCertificates({nullptr}, "host"), Platform::Runtime::ArgumentException);
    STACK_OF(X509)* empty = sk_X509_new_null();
    EXPECT_THROW(SecTrust::CreateWithNativeChain(empty, "host"), Platform::Runtime::ArgumentException);
    sk_X509_free(empty);
    EXPECT_THROW(SecTrust::CreateWithNativeChain(nullptr, "host"), Platform::Runtime::ArgumentException);
}

}  // namespace

/*
 * Tests certificate parsing, extension decoding, PKCS#12 export and import, identity creation and
 * typed collections, using certificates issued by a test authority. Failures are compared by
 * OSStatus: StatusOf runs an action and turns a thrown SecurityException into its status. That
 * lets each rejection be told apart as a decode error, an authentication failure or a parameter
 * error. The Pkcs12 fixture issues one client-auth certificate for each test, and OpenSSL is
 * called directly only to compare private keys.
 */
#include "platform/runtime/Exception.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecIdentity.h"
#include "platform/security/SecPKCS12Import.h"
#include "platform/security/SecurityException.h"
#include "platform/security/X509Certificate.h"
#include "platform/security/X509Certificate2.h"
#include "platform/security/X509Certificate2Collection.h"
#include "platform/security/X509CertificateCollection.h"
#include "platform/security/X509EnhancedKeyUsageExtension.h"
#include "platform/security/X509KeyUsageExtension.h"
#include "tests/platform/security/SecurityTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace Platform::Security;
using namespace Platform::Security::Testing;
using Quillnote::Testing::TestCertificateAuthority;

namespace {

// Returns errSecSuccess when the action does not throw. Exceptions other than SecurityException
// pass through and fail the test.
template <typename Action>
OSStatus StatusOf(Action action) {
    try {
        action();
    } catch (const SecurityException& error) {
        return error.Status();
    }
    return errSecSuccess;
}

// CopyData returns the same DER that went in. Subject and Issuer come out in "CN=" form, while the
// subject summary is the bare common name.
TEST(SecCertificate, KeepsTheDerAndReadsItsNames) {
    TestCertificateAuthority authority("Quillnote Test Root");
    TestCertificateAuthority::Request request;
    request.CommonName = "Quillnote Client";
    request.DnsNames = {"client.quillnote.test"};
    auto der = DerCertificate(authority.Issue(request).CertificatePem);

    auto certificate = SecCertificate::CreateWithData(der);

    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(certificate->CopyData(), der);
    EXPECT_EQ(certificate->Subject(), "CN=Quillnote Client");
    EXPECT_EQ(certificate->Issuer(), "CN=Quillnote Test Root");
    EXPECT_EQ(certificate->CopySubjectSummary(), "Quillnote Client");
}

// Input must be exactly one DER certificate. One extra byte, one missing byte, PEM text or no
// bytes at all give nullptr from CreateWithData and errSecDecode from the X509Certificate
// constructor.
TEST(SecCertificate, AnswersNoneForWhatIsNotOneDerCertificate) {
    TestCertificateAuthority authority("Quillnote Test Root");
    auto der = DerCertificate(authority.CertificatePem());
    auto withTrailingByte = der;
    withTrailingByte.push_back(0);
    auto truncated = std::vector<std::uint8_t>(der.begin(), der.end() - 1);
    std::string pem = authority.CertificatePem();
    std::vector<std::uint8_t> pemBytes(pem.begin(), pem.end());

    for (const auto& data : {std::vector<std::uint8_t>{}, withTrailingByte, truncated, pemBytes}) {
        EXPECT_EQ(SecCertificate::CreateWithData(data), nullptr);
        EXPECT_EQ(StatusOf([&] { X509Certificate certificate(data); }), errSecDecode);
    }
}

// One issued certificate's usage extensions and the kinds they must decode to. An empty KeyUsage
// also leaves that extension out, as the NeitherUsageKind case shows.
struct ExtensionCase {
    std::string Name;
    std::string ExtendedKeyUsage;  // as issued; "" leaves the extension out
    std::string KeyUsage;
    std::vector<std::string> Oids;
    std::vector<std::string> Purposes;  // of the extended key usage, when there is one
    X509KeyUsageFlags Usages;           // of the key usage, when there is one
};

void PrintTo(const ExtensionCase& c, std::ostream* out) { *out << c.Name; }

class X509Certificate2Extensions : public testing::TestWithParam<ExtensionCase> {};

TEST_P(X509Certificate2Extensions, ListsThemInOrderWithTheirKinds) {
    const ExtensionCase& c = GetParam();
    TestCertificateAuthority authority("Quillnote Test Root");
    TestCertificateAuthority::Request request;
    request.DnsNames = {"client.quillnote.test"};
    request.ExtendedKeyUsage = c.ExtendedKeyUsage;
    request.KeyUsage = c.KeyUsage;
    auto certificate = X509Certificate2::CreateFromPem(authority.Issue(request).CertificatePem, "");

    auto extensions = certificate->Extensions();

    std::vector<std::string> oids;
    // Each extension is classified by dynamic_cast. Extended key usage must come back non-critical
    // and key usage critical. Any other class must carry neither OID, so those OIDs always decode
    // to their own classes.
    for (const auto& extension : extensions) {
        oids.push_back(extension->Oid());
        if (auto* purposes = dynamic_cast<X509EnhancedKeyUsageExtension*>(extension.get())) {
            EXPECT_EQ(purposes->Oid(), "2.5.29.37");
            EXPECT_FALSE(purposes->Critical());
            EXPECT_EQ(purposes->EnhancedKeyUsages(), c.Purposes);
        } else if (auto* usages = dynamic_cast<X509KeyUsageExtension*>(extension.get())) {
            EXPECT_EQ(usages->Oid(), "2.5.29.15");
            EXPECT_TRUE(usages->Critical());
            EXPECT_EQ(usages->KeyUsages(), c.Usages);
        } else {
            EXPECT_NE(extension->Oid(), "2.5.29.37");
            EXPECT_NE(extension->Oid(), "2.5.29.15");
        }
    }
    EXPECT_EQ(oids, c.Oids);
    // Index 1 relies on the issued order, with subject alternative name first and basic
    // constraints second.
    EXPECT_TRUE(extensions[1]->Critical());  // basic constraints, as issued
}

// Names such as serverAuth come back as their standard OIDs, and an unknown dotted OID passes
// through as issued. The flags are the ones named after "critical". The final lambda names each
// instance after its case, so each Name must be a valid test identifier.
INSTANTIATE_TEST_SUITE_P(
    Issued, X509Certificate2Extensions,
    testing::Values(
        // subject alternative name, basic constraints, then the usages, in the order issued
        ExtensionCase{"BothUsageKinds", "serverAuth,clientAuth,1.2.3.4.5",
                      "critical,digitalSignature,keyEncipherment,decipherOnly",
                      {"2.5.29.17", "2.5.29.19", "2.5.29.37", "2.5.29.15"},
                      {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2", "1.2.3.4.5"},
                      X509KeyUsageFlags::DigitalSignature | X509KeyUsageFlags::KeyEncipherment |
                          X509KeyUsageFlags::DecipherOnly},
        ExtensionCase{"KeyEnciphermentWithoutDigitalSignature", "", "critical,keyEncipherment",
                      {"2.5.29.17", "2.5.29.19", "2.5.29.15"}, {}, X509KeyUsageFlags::KeyEncipherment},
        ExtensionCase{"NeitherUsageKind", "", "", {"2.5.29.17", "2.5.29.19"}, {}, X509KeyUsageFlags::None}),
    [](const testing::TestParamInfo<ExtensionCase>& info) { return info.param.Name; });

// Undecodable extension data yields no purposes and no flags rather than throwing, so a damaged
// extension grants nothing.
TEST(X509Extension, UndecodableUsagesGrantNothing) {
    std::vector<std::uint8_t> garbage{0x30, 0x05, 0x01};
    EXPECT_TRUE(X509EnhancedKeyUsageExtension(false, garbage).EnhancedKeyUsages().empty());
    EXPECT_EQ(X509KeyUsageExtension(true, garbage).KeyUsages(), X509KeyUsageFlags::None);
}

// gtest builds a new fixture for each test, so every test gets its own authority and a freshly
// issued clientAuth certificate.
class Pkcs12 : public testing::Test {
protected:
    Pkcs12() {
        TestCertificateAuthority::Request request;
        request.DnsNames = {"client.quillnote.test"};
        request.ExtendedKeyUsage = "clientAuth";
        issued_ = authority_.Issue(request);
    }

    // Builds a certificate that carries the issued private key, parsed anew from PEM on each call.
    std::shared_ptr<X509Certificate2> WithKey() const {
        return X509Certificate2::CreateFromPem(issued_.CertificatePem, issued_.PrivateKeyPem);
    }

    TestCertificateAuthority authority_{"Quillnote Test Root"};
    TestCertificateAuthority::Issued issued_;
};

TEST_F(Pkcs12, ExportAndImportGiveTheSameIdentity) {
    // Runs once with a passphrase and once with an empty one, and both must round-trip.
    for (const std::string passphrase : {"correct horse", ""}) {
        SCOPED_TRACE("passphrase \"" + passphrase + "\"");
        auto data = WithKey()->Export(X509ContentType::Pkcs12, passphrase);

        auto items = SecPKCS12Import(data, passphrase);

        ASSERT_EQ(items.size(), 1u);
        ASSERT_NE(items[0].Identity, nullptr);
        auto certificate = items[0].Identity->CopyCertificate();
        EXPECT_EQ(certificate->CopyData(), DerCertificate(issued_.CertificatePem));
        // The chain holds only the leaf, with the same DER as the identity's certificate.
        ASSERT_EQ(items[0].CertChain.size(), 1u);
        EXPECT_EQ(items[0].CertChain[0]->CopyData(), certificate->CopyData());
        // The key that came back is the one that was exported.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(issued_.PrivateKeyPem.data(), static_cast<int>(issued_.PrivateKeyPem.size())), BIO_free);
        // EVP_PKEY_eq returns 1 only when the two keys match, which proves the imported key is the
        // one that was exported.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> original(
            PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
        EXPECT_EQ(EVP_PKEY_eq(items[0].Identity->NativePrivateKey(), original.get()), 1);

        // The constructor that takes bytes and a passphrase reads the same PKCS#12 and must keep
        // the private key.
        X509Certificate2 reread(data, passphrase);
        EXPECT_TRUE(reread.HasPrivateKey());
        EXPECT_EQ(reread.GetRawCertData(), certificate->CopyData());
    }
}

// A wrong passphrase, or an empty one on a protected file, is errSecAuthFailed. Bytes that are not
// PKCS#12 at all, half a file, or no bytes are errSecDecode.
TEST_F(Pkcs12, WrongPassphraseAndForeignDataAreRefused) {
    auto data = WithKey()->Export(X509ContentType::Pkcs12, "correct horse");
    std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'p', '1', '2'};
    // The export cut at its midpoint.
    auto cut = std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<long>(data.size() / 2));

    EXPECT_EQ(StatusOf([&] { SecPKCS12Import(data, "battery staple"); }), errSecAuthFailed);
    EXPECT_EQ(StatusOf([&] { SecPKCS12Import(data, ""); }), errSecAuthFailed);
    EXPECT_EQ(StatusOf([&] { X509Certificate2(data, "battery staple"); }), errSecAuthFailed);
    EXPECT_EQ(StatusOf([&] { SecPKCS12Import(garbage, "correct horse"); }), errSecDecode);
    EXPECT_EQ(StatusOf([&] { SecPKCS12Import(cut, "correct horse"); }), errSecDecode);
    EXPECT_EQ(StatusOf([&] { SecPKCS12Import({}, ""); }), errSecDecode);
}

// Without a private key, export still works. The import gives one item with no identity and the
// certificate alone in its chain, and Cert export is just the raw DER.
TEST_F(Pkcs12, CertificateWithoutKeyExportsAlone) {
    X509Certificate2 certificate(DerCertificate(issued_.CertificatePem));
    ASSERT_FALSE(certificate.HasPrivateKey());

    auto items = SecPKCS12Import(certificate.Export(X509ContentType::Pkcs12, "pw"), "pw");

    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Identity, nullptr);
    ASSERT_EQ(items[0].CertChain.size(), 1u);
    EXPECT_EQ(items[0].CertChain[0]->CopyData(), certificate.GetRawCertData());
    EXPECT_EQ(certificate.Export(X509ContentType::Cert), certificate.GetRawCertData());
}

// A well-formed key that belongs to another certificate gives errSecParam, and text that is no key
// gives errSecDecode. SecIdentity::Create refuses the same mismatch with ArgumentException.
TEST_F(Pkcs12, KeyOfAnotherCertificateIsRefused) {
    auto other = authority_.Issue({"other.quillnote.test"}, {});

    EXPECT_EQ(StatusOf([&] { X509Certificate2::CreateFromPem(issued_.CertificatePem, other.PrivateKeyPem); }),
              errSecParam);
    EXPECT_EQ(StatusOf([&] { X509Certificate2::CreateFromPem(issued_.CertificatePem, "not a key"); }), errSecDecode);
    auto certificate = SecCertificate::CreateWithData(DerCertificate(issued_.CertificatePem));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(other.PrivateKeyPem.data(), static_cast<int>(other.PrivateKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    EXPECT_THROW(SecIdentity::Create(certificate, key.get()), Platform::Runtime::ArgumentException);
}

// AddRange takes X509Certificate2 items in order and refuses any range holding a plain
// X509Certificate as a whole. After the throw the count is still 2, so first was not added again
// from the mixed range. Indexing past the end throws ArgumentOutOfRangeException.
TEST(X509Certificate2Collection, TakesFullCertificatesInOrderAndRefusesOthersWhole) {
    TestCertificateAuthority authority("Quillnote Test Root");
    auto first = std::make_shared<X509Certificate2>(DerCertificate(authority.Issue({"a.test"}, {}).CertificatePem));
    auto second = std::make_shared<X509Certificate2>(DerCertificate(authority.Issue({"b.test"}, {}).CertificatePem));
    auto plain = std::make_shared<X509Certificate>(DerCertificate(authority.Issue({"c.test"}, {}).CertificatePem));
    X509CertificateCollection full;
    full.Add(first);
    full.Add(second);
    X509CertificateCollection mixed;
    mixed.Add(first);
    mixed.Add(plain);

    X509Certificate2Collection collection;
    collection.AddRange(full);
    EXPECT_THROW(collection.AddRange(mixed), Platform::Runtime::InvalidCastException);

    ASSERT_EQ(collection.Count(), 2u);
    EXPECT_EQ(collection[0], first);
    EXPECT_EQ(collection[1], second);
    EXPECT_THROW(collection[2], Platform::Runtime::ArgumentOutOfRangeException);
}

}  // namespace

#include "Quillnote.Html.Mac.Installer/transport/CertificateHelper.h"
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/runtime/Exception.h"
#include "platform/security/X509Certificate2.h"
#include "platform/security/X509Certificate2Collection.h"
#include "platform/security/X509CertificateCollection.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Security;
using Helper = UrlSessionHandler::CertificateHelper;
using Quillnote::Testing::TestCertificateAuthority;

class CertificateHelperTest : public ::testing::Test {
protected:
    // A certificate with the usages (OpenSSL's texts; "" leaves the extension out).
    std::shared_ptr<X509Certificate2> Certificate(const std::string& name, const std::string& extendedKeyUsage,
                                                  const std::string& keyUsage = "", bool withKey = true) const {
        TestCertificateAuthority::Request request;
        request.CommonName = name;
        request.ExtendedKeyUsage = extendedKeyUsage;
        request.KeyUsage = keyUsage;
        auto issued = authority_.Issue(request);
        return X509Certificate2::CreateFromPem(issued.CertificatePem, withKey ? issued.PrivateKeyPem : "");
    }

    TestCertificateAuthority authority_{"Client Certificate Test CA"};
};

TEST_F(CertificateHelperTest, ValidatesTheUsagesOfACertificate) {
    struct Case {
        const char* extendedKeyUsage;
        const char* keyUsage;
        bool valid;
    };
    const Case cases[] = {
        {"", "", true},
        {"clientAuth", "", true},
        {"serverAuth,clientAuth", "digitalSignature,keyEncipherment", true},
        {"serverAuth", "", false},
        {"clientAuth", "keyEncipherment", false},
        {"", "keyEncipherment", false},
    };
    for (const auto& scenario : cases) {
        EXPECT_EQ(Helper::IsValidClientCertificate(*Certificate("c", scenario.extendedKeyUsage, scenario.keyUsage)),
                  scenario.valid)
            << "EKU '" << scenario.extendedKeyUsage << "', KU '" << scenario.keyUsage << "'";
    }
}

TEST_F(CertificateHelperTest, ChoosesTheFirstValidCertificateThatHasItsKey) {
    EXPECT_EQ(Helper::GetEligibleClientCertificate(std::shared_ptr<X509CertificateCollection>()), nullptr);
    EXPECT_EQ(Helper::GetEligibleClientCertificate(std::make_shared<X509CertificateCollection>()), nullptr);

    auto keyless = Certificate("keyless", "clientAuth", "", false);
    auto server = Certificate("server", "serverAuth");
    auto first = Certificate("first", "clientAuth");
    auto second = Certificate("second", "");
    auto collection = std::make_shared<X509CertificateCollection>();
    for (const auto& certificate : {keyless, server, first, second}) collection->Add(certificate);
    EXPECT_EQ(Helper::GetEligibleClientCertificate(collection), first);

    auto none = std::make_shared<X509CertificateCollection>();
    none->Add(keyless);
    none->Add(server);
    EXPECT_EQ(Helper::GetEligibleClientCertificate(none), nullptr);

    // A certificate without key and extensions of its own kind cannot be looked into.
    auto plain = std::make_shared<X509CertificateCollection>();
    plain->Add(std::make_shared<X509Certificate>(first->GetRawCertData()));
    EXPECT_THROW(Helper::GetEligibleClientCertificate(plain), Platform::Runtime::InvalidCastException);
}

}  // namespace
}  // namespace Quillnote::Html::Mac

/*
 * Picks a client certificate by walking a collection in order and returning the first entry that
 * holds a private key and passes IsValidClientCertificate. The overload for a base collection
 * copies into a full-certificate collection and defers to the other overload. The validity check
 * looks at each extension in turn, and IsValidForClientAuthenticationEKU scans one
 * extended-key-usage list.
 */
#include "Quillnote.Html.Mac.Installer/transport/CertificateHelper.h"

#include "platform/security/X509Certificate2.h"
#include "platform/security/X509Certificate2Collection.h"
#include "platform/security/X509CertificateCollection.h"
#include "platform/security/X509EnhancedKeyUsageExtension.h"
#include "platform/security/X509KeyUsageExtension.h"

namespace Quillnote::Html::Mac {

using namespace Platform::Security;

namespace {
constexpr const char* ClientAuthenticationOid = "1.3.6.1.5.5.7.3.2";
}

std::shared_ptr<X509Certificate2> CertificateHelper::GetEligibleClientCertificate(
    const std::shared_ptr<X509CertificateCollection>& certificates) {
    if (!certificates || certificates->Count() == 0) return nullptr;
    // Copying into an X509Certificate2Collection lets a single search serve both overloads; a null
    // or empty input has already returned nullptr before this copy.
    auto full = std::make_shared<X509Certificate2Collection>();
    full->AddRange(*certificates);
    return GetEligibleClientCertificate(full);
}

std::shared_ptr<X509Certificate2> CertificateHelper::GetEligibleClientCertificate(
    const std::shared_ptr<X509Certificate2Collection>& certificates) {
    if (!certificates) return nullptr;
    for (const auto& certificate : *certificates)
        if (certificate->HasPrivateKey() && IsValidClientCertificate(*certificate)) return certificate;
    return nullptr;
}

bool CertificateHelper::IsValidClientCertificate(const X509Certificate2& certificate) {
    for (const auto& extension : certificate.Extensions()) {
        // Every usage extension is checked, so a certificate carrying several must satisfy each of
        // them, and the first one that fails decides.
        if (auto usages = std::dynamic_pointer_cast<X509EnhancedKeyUsageExtension>(extension)) {
            if (!IsValidForClientAuthenticationEKU(*usages)) return false;
        } else if (auto keyUsage = std::dynamic_pointer_cast<X509KeyUsageExtension>(extension)) {
            if ((keyUsage->KeyUsages() & X509KeyUsageFlags::DigitalSignature) == X509KeyUsageFlags::None) return false;
        }
    }
    return true;
}

bool CertificateHelper::IsValidForClientAuthenticationEKU(const X509EnhancedKeyUsageExtension& extension) {
    // OIDs are compared as exact strings: the first listed usage equal to ClientAuthenticationOid
    // accepts, and an empty list rejects.
    for (const auto& usage : extension.EnhancedKeyUsages())
        if (usage == ClientAuthenticationOid) return true;
    return false;
}

}  // namespace Quillnote::Html::Mac

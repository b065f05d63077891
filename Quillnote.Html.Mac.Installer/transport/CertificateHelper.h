#pragma once

#include <memory>

namespace Platform::Security {
class X509Certificate2;
class X509Certificate2Collection;
class X509CertificateCollection;
class X509EnhancedKeyUsageExtension;
}  // namespace Platform::Security

namespace Quillnote::Html::Mac {

// Chooses the certificate a handler answers a server's request for a client certificate with:
// the first, in collection order, that has its private key and may serve TLS client
// authentication.
class CertificateHelper {
public:
    CertificateHelper() = delete;

    // None for no collection or an empty one. InvalidCastException when one of the
    // certificates is not a full certificate (X509Certificate2).
    static std::shared_ptr<Platform::Security::X509Certificate2> GetEligibleClientCertificate(
        const std::shared_ptr<Platform::Security::X509CertificateCollection>& certificates);
    static std::shared_ptr<Platform::Security::X509Certificate2> GetEligibleClientCertificate(
        const std::shared_ptr<Platform::Security::X509Certificate2Collection>& certificates);
    // False when an extended key usage lacks client authentication, or a key usage lacks
    // digital signature; true otherwise (also without either extension).
    static bool IsValidClientCertificate(const Platform::Security::X509Certificate2& certificate);
    static bool IsValidForClientAuthenticationEKU(const Platform::Security::X509EnhancedKeyUsageExtension& extension);
};

}  // namespace Quillnote::Html::Mac

/*
 * Wraps one OpenSSL certificate whose reference this object owns and frees on destruction, with
 * factories from DER bytes or an existing handle, and accessors that delegate to the OpenSsl
 * helpers.
 */
#include "platform/security/SecCertificate.h"

#include "platform/security/OpenSsl.h"

#include <openssl/x509.h>

namespace Platform::Security {

SecCertificate::SecCertificate(X509* certificate) : certificate_(certificate) {}

SecCertificate::~SecCertificate() { X509_free(certificate_); }

std::shared_ptr<SecCertificate> SecCertificate::CreateWithData(std::span<const std::uint8_t> der) {
    auto certificate = OpenSsl::CertificateFromDer(der);
    if (!certificate) return nullptr;
    // release() hands the only reference to the new object, whose destructor frees it; new is used
    // because the constructor is private.
    return std::shared_ptr<SecCertificate>(new SecCertificate(certificate.release()));
}

std::shared_ptr<SecCertificate> SecCertificate::CreateWithNative(X509* certificate) {
    if (!certificate) return nullptr;
    // Share takes an extra reference, so the caller keeps its own and must still free it.
    return std::shared_ptr<SecCertificate>(new SecCertificate(OpenSsl::Share(certificate).release()));
}

std::vector<std::uint8_t> SecCertificate::CopyData() const { return OpenSsl::CertificateToDer(certificate_); }

std::string SecCertificate::CopySubjectSummary() const { return OpenSsl::SubjectSummary(certificate_); }

std::string SecCertificate::Subject() const { return OpenSsl::NameText(X509_get_subject_name(certificate_)); }

std::string SecCertificate::Issuer() const { return OpenSsl::NameText(X509_get_issuer_name(certificate_)); }

}  // namespace Platform::Security

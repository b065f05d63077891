/*
 * Turns the PEM certificate and private key an authority issued into a security identity, parsing
 * each through an in-memory OpenSSL BIO that is freed right after reading.
 */
#include "tests/platform/foundation/TestIdentity.h"

#include "platform/security/SecCertificate.h"
#include "platform/security/SecIdentity.h"

#include <openssl/pem.h>

namespace Platform::Foundation::Testing {

std::shared_ptr<Security::SecIdentity> IdentityOf(const Quillnote::Testing::TestCertificateAuthority::Issued& issued) {
    // BIO_new_mem_buf takes an int length, hence the cast of the PEM size.
    BIO* certificateText = BIO_new_mem_buf(issued.CertificatePem.data(), static_cast<int>(issued.CertificatePem.size()));
    X509* certificate = PEM_read_bio_X509(certificateText, nullptr, nullptr, nullptr);
    BIO_free(certificateText);
    BIO* keyText = BIO_new_mem_buf(issued.PrivateKeyPem.data(), static_cast<int>(issued.PrivateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr);
    BIO_free(keyText);
    auto identity = Security::SecIdentity::Create(Security::SecCertificate::CreateWithNative(certificate), key);
    // The function's own native handles are freed once the identity has been made.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return identity;
}

}  // namespace Platform::Foundation::Testing

/*
 * Pairs a shared certificate with a private key after checking that the key matches it; the object
 * holds its own reference to the key and frees it on destruction.
 */
#include "platform/security/SecIdentity.h"

#include "platform/runtime/Exception.h"
#include "platform/security/OpenSsl.h"
#include "platform/security/SecCertificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace Platform::Security {

SecIdentity::SecIdentity(std::shared_ptr<SecCertificate> certificate, EVP_PKEY* privateKey)
    : certificate_(std::move(certificate)), privateKey_(privateKey) {}

SecIdentity::~SecIdentity() { EVP_PKEY_free(privateKey_); }

std::shared_ptr<SecIdentity> SecIdentity::Create(std::shared_ptr<SecCertificate> certificate, EVP_PKEY* privateKey) {
    if (!certificate) throw Runtime::MissingArgumentException("certificate");
    if (!privateKey) throw Runtime::MissingArgumentException("privateKey");
    // X509_check_private_key answers 1 only when the key matches the certificate's public key; the
    // error it queues is cleared so it does not reach a later TakeErrors.
    if (X509_check_private_key(certificate->Native(), privateKey) != 1) {
        ERR_clear_error();
        throw Runtime::ArgumentException("The private key does not belong to the certificate.", "privateKey");
    }
    // Share raises the key's count, so the caller's reference stays with the caller.
    return std::shared_ptr<SecIdentity>(
        new SecIdentity(std::move(certificate), OpenSsl::Share(privateKey).release()));
}

}  // namespace Platform::Security

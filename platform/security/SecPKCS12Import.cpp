/*
 * Reads a PKCS#12 file in stages: decode the DER, pick the passphrase form the MAC accepts, parse
 * key and certificates with it, then build one item whose chain starts at the leaf. The raw
 * outputs of PKCS12_parse are wrapped at once in owning pointers, so every later throw frees them.
 */
#include "platform/security/SecPKCS12Import.h"

#include "platform/security/OpenSsl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecIdentity.h"
#include "platform/security/SecurityException.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace Platform::Security {

namespace {

// The passphrase the file's MAC accepts. An empty passphrase may have been written either as
// an empty text or as none at all, and files of both kinds exist.
const char* VerifiedPassphrase(PKCS12* file, const std::string& passphrase) {
    // A file without a MAC cannot confirm the passphrase, so it is passed on unchanged and
    // PKCS12_parse decides.
    if (!PKCS12_mac_present(file)) return passphrase.c_str();
    if (PKCS12_verify_mac(file, passphrase.c_str(), static_cast<int>(passphrase.size())) == 1)
        return passphrase.c_str();
    // Only for an empty passphrase is the absent form tried; returning nullptr then makes
    // PKCS12_parse receive no passphrase at all.
    if (passphrase.empty() && PKCS12_verify_mac(file, nullptr, 0) == 1) return nullptr;
    ERR_clear_error();
    throw SecurityException(errSecAuthFailed, "The passphrase of the PKCS#12 data is wrong.");
}

}  // namespace

std::vector<SecPKCS12ImportItem> SecPKCS12Import(std::span<const std::uint8_t> data, const std::string& passphrase) {
    const unsigned char* cursor = data.data();
    // An empty span is refused without calling d2i_PKCS12 and gets the same errSecDecode as
    // malformed data.
    OpenSsl::Pkcs12Ptr file(data.empty() ? nullptr : d2i_PKCS12(nullptr, &cursor, static_cast<long>(data.size())));
    if (!file) {
        ERR_clear_error();
        throw SecurityException(errSecDecode, "The data is not in the PKCS#12 format.");
    }
    const char* verified = VerifiedPassphrase(file.get(), passphrase);

    EVP_PKEY* rawKey = nullptr;
    X509* rawCertificate = nullptr;
    STACK_OF(X509)* rawOthers = nullptr;
    int parsed = PKCS12_parse(file.get(), verified, &rawKey, &rawCertificate, &rawOthers);
    // Wrapped before the result is checked, so partial outputs are freed also when parsing fails.
    OpenSsl::KeyPtr key(rawKey);
    OpenSsl::X509Ptr certificate(rawCertificate);
    OpenSsl::ChainPtr others(rawOthers);
    if (parsed != 1)
        throw SecurityException(errSecDecode, "The PKCS#12 data cannot be read: " + OpenSsl::TakeErrors());
    // Without a key nothing marks a certificate as the identity's: the file's first one leads.
    if (!certificate && !key && others && sk_X509_num(others.get()) > 0)
        certificate.reset(sk_X509_shift(others.get()));
    // A file with only a key, or with nothing, yields an empty result rather than an error.
    if (!certificate) return {};

    SecPKCS12ImportItem item;
    // leaf takes its own reference; certificate still frees the local one at scope exit.
    auto leaf = SecCertificate::CreateWithNative(certificate.get());
    if (key) {
        if (X509_check_private_key(certificate.get(), key.get()) != 1) {
            ERR_clear_error();
            throw SecurityException(errSecDecode, "The private key of the PKCS#12 data does not belong to its certificate.");
        }
        // SecIdentity::Create checks the key again and shares it, so key can still free its own
        // reference here.
        item.Identity = SecIdentity::Create(leaf, key.get());
    }
    item.CertChain.push_back(leaf);
    // Each remaining certificate is shared, not moved; others frees the stack and its references
    // when it goes out of scope.
    for (int i = 0; others && i < sk_X509_num(others.get()); ++i)
        item.CertChain.push_back(SecCertificate::CreateWithNative(sk_X509_value(others.get(), i)));
    return {std::move(item)};
}

}  // namespace Platform::Security

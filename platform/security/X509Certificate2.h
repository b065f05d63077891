#pragma once

#include "platform/security/X509Certificate.h"
#include "platform/security/X509ContentType.h"
#include "platform/security/X509Extension.h"

#include <string_view>

namespace Platform::Security {

class SecIdentity;
struct SecPKCS12ImportItem;

// A certificate that can also hold its private key and reports its extensions: the kind the
// client-certificate selection looks at. Immutable.
class X509Certificate2 : public X509Certificate {
public:
    // A DER-encoded certificate, without a key. SecurityException (errSecDecode) otherwise.
    explicit X509Certificate2(std::span<const std::uint8_t> rawData);
    // A PKCS#12 file's certificate with its key, under the file's password. SecurityException
    // as SecPKCS12Import raises it, and errSecDecode when the file holds no certificate.
    X509Certificate2(std::span<const std::uint8_t> pkcs12Data, const std::string& password);
    // PEM texts: a certificate and, unless empty, its unencrypted private key.
    // SecurityException: errSecDecode for a text that does not read, errSecParam for a key that
    // does not belong to the certificate.
    static std::shared_ptr<X509Certificate2> CreateFromPem(std::string_view certificatePem,
                                                           std::string_view privateKeyPem);
    ~X509Certificate2() override;

    bool HasPrivateKey() const { return identity_ != nullptr; }

    // The certificate's extensions, decoded afresh on each call.
    X509ExtensionCollection Extensions() const;

    // Cert: the DER encoding (the password is not used). Pkcs12: a PKCS#12 file holding the
    // certificate and, when it has one, its private key, protected by the password (AES-256
    // with PBKDF2, SHA-256 MAC). NotSupportedException for other types.
    std::vector<std::uint8_t> Export(X509ContentType contentType, const std::string& password = {}) const;

private:
    X509Certificate2(std::shared_ptr<SecCertificate> certificate, std::shared_ptr<SecIdentity> identity);
    explicit X509Certificate2(SecPKCS12ImportItem item);

    std::shared_ptr<SecIdentity> identity_;  // null without a private key
};

}  // namespace Platform::Security

/*
 * Adds a private key, held as a SecIdentity, and decoded extensions to X509Certificate. A
 * certificate comes from DER bytes, from the first item SecPKCS12Import finds, or from PEM texts
 * whose optional key must match the certificate's public key. Extensions reads the native
 * certificate on every call and picks a specialised class by OID. Export hands out the DER
 * encoding or builds a PKCS#12 file with AES-256 encryption and a SHA-256 MAC.
 */
#include "platform/security/X509Certificate2.h"

#include "platform/runtime/Exception.h"
#include "platform/security/OpenSsl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecIdentity.h"
#include "platform/security/SecPKCS12Import.h"
#include "platform/security/SecurityException.h"
#include "platform/security/X509EnhancedKeyUsageExtension.h"
#include "platform/security/X509KeyUsageExtension.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace Platform::Security {

namespace {

SecPKCS12ImportItem ImportFirst(std::span<const std::uint8_t> data, const std::string& password) {
    auto items = SecPKCS12Import(data, password);
    if (items.empty()) throw SecurityException(errSecDecode, "The PKCS#12 data holds no certificate.");
    // Only the first item is kept; any further identities in the file are dropped.
    return std::move(items.front());
}

std::unique_ptr<BIO, decltype(&BIO_free)> ReadOnlyBio(std::string_view text) {
    // The BIO reads the text in place without copying it, so the text must outlive the BIO;
    // CreateFromPem uses each BIO only while its string_view parameter is alive.
    return {BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free};
}

std::shared_ptr<X509Extension> MakeExtension(std::string oid, bool critical, std::vector<std::uint8_t> rawData) {
    // The enhanced key usage and key usage OIDs get their own classes; any other OID stays a plain
    // X509Extension that keeps its dotted OID.
    if (oid == X509EnhancedKeyUsageExtension::ExtensionOid)
        return std::make_shared<X509EnhancedKeyUsageExtension>(critical, std::move(rawData));
    if (oid == X509KeyUsageExtension::ExtensionOid)
        return std::make_shared<X509KeyUsageExtension>(critical, std::move(rawData));
    return std::make_shared<X509Extension>(std::move(oid), critical, std::move(rawData));
}

}  // namespace

X509Certificate2::X509Certificate2(std::shared_ptr<SecCertificate> certificate, std::shared_ptr<SecIdentity> identity)
    : X509Certificate(std::move(certificate)), identity_(std::move(identity)) {}

X509Certificate2::X509Certificate2(std::span<const std::uint8_t> rawData) : X509Certificate(rawData) {}

// A delegating constructor cannot run statements first, so the import happens in ImportFirst and
// its item feeds the private item constructor.
X509Certificate2::X509Certificate2(std::span<const std::uint8_t> pkcs12Data, const std::string& password)
    : X509Certificate2(ImportFirst(pkcs12Data, password)) {}

X509Certificate2::~X509Certificate2() = default;

// Delegation target of the PKCS#12 constructor: the item's certificate and identity.
X509Certificate2::X509Certificate2(SecPKCS12ImportItem item)
    : X509Certificate2(item.CertChain.front(), std::move(item.Identity)) {}

std::shared_ptr<X509Certificate2> X509Certificate2::CreateFromPem(std::string_view certificatePem,
                                                                  std::string_view privateKeyPem) {
    auto certificateBio = ReadOnlyBio(certificatePem);
    OpenSsl::X509Ptr certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        // The error queue is emptied so these decode errors do not show up in a later OpenSSL
        // failure message.
        ERR_clear_error();
        throw SecurityException(errSecDecode, "The text is not a PEM certificate.");
    }
    auto platformCertificate = SecCertificate::CreateWithNative(certificate.get());
    std::shared_ptr<SecIdentity> identity;
    if (!privateKeyPem.empty()) {
        auto keyBio = ReadOnlyBio(privateKeyPem);
        // An empty passphrase callback: an encrypted key fails instead of prompting on a terminal.
        OpenSsl::KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, [](char*, int, int, void*) { return 0; },
                                                    nullptr));
        if (!key) {
            ERR_clear_error();
            throw SecurityException(errSecDecode, "The text is not an unencrypted PEM private key.");
        }
        // The key must match the certificate's public key; a well-formed but unrelated key fails
        // with errSecParam, not errSecDecode.
        if (X509_check_private_key(certificate.get(), key.get()) != 1) {
            ERR_clear_error();
            throw SecurityException(errSecParam, "The private key does not belong to the certificate.");
        }
        identity = SecIdentity::Create(platformCertificate, key.get());
    }
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<X509Certificate2>(new X509Certificate2(std::move(platformCertificate), std::move(identity)));
}

X509ExtensionCollection X509Certificate2::Extensions() const {
    X509* certificate = PlatformCertificate()->Native();
    X509ExtensionCollection extensions;
    for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
        X509_EXTENSION* extension = X509_get_ext(certificate, i);
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
        const unsigned char* bytes = ASN1_STRING_get0_data(value);
        // The raw data is the content of the extension's OCTET STRING: the encoded extension
        // value, without its OID and critical flag.
        std::vector<std::uint8_t> rawData(bytes, bytes + ASN1_STRING_length(value));
        extensions.push_back(MakeExtension(OpenSsl::DottedOid(X509_EXTENSION_get_object(extension)),
                                           X509_EXTENSION_get_critical(extension) > 0, std::move(rawData)));
    }
    return extensions;
}

std::vector<std::uint8_t> X509Certificate2::Export(X509ContentType contentType, const std::string& password) const {
    if (contentType == X509ContentType::Cert) return GetRawCertData();
    if (contentType != X509ContentType::Pkcs12)
        throw Runtime::NotSupportedException("Only certificates and PKCS#12 files can be exported.");
    // Without an identity the key is null and the file holds the certificate alone.
    EVP_PKEY* key = identity_ ? identity_->NativePrivateKey() : nullptr;
    // No MAC from PKCS12_create (its digest would be SHA-1): it is added with SHA-256 below.
    OpenSsl::Pkcs12Ptr file(PKCS12_create(password.c_str(), nullptr, key, PlatformCertificate()->Native(), nullptr,
                                          NID_aes_256_cbc, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, -1, 0));
    // A password length of -1 has OpenSSL measure the password, and a null salt of length 0 lets
    // it pick a random salt.
    if (!file || PKCS12_set_mac(file.get(), password.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256()) != 1)
        throw SecurityException(errSecParam, "The PKCS#12 file cannot be made: " + OpenSsl::TakeErrors());
    // Two passes: the first call, with no output, only measures; the second writes into the sized
    // buffer through a cursor that it advances.
    int size = i2d_PKCS12(file.get(), nullptr);
    if (size <= 0) throw SecurityException(errSecParam, "The PKCS#12 file cannot be encoded: " + OpenSsl::TakeErrors());
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    unsigned char* cursor = data.data();
    i2d_PKCS12(file.get(), &cursor);
    return data;
}

}  // namespace Platform::Security

/*
 * Builds a self-signed EC root with OpenSSL at construction and signs leaf certificates with its
 * key on each Issue call. The helpers wrap raw OpenSSL handles in unique_ptrs so each key and
 * certificate is freed on every path. Check turns each failed step into a runtime_error, and ToPem
 * renders certificates and keys as PEM text. The root's key and certificate stay behind Keys,
 * while its PEM is kept ready to append to every issued chain.
 */
#include "tests/platform/http/support/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace Platform::Http::Testing {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns an OpenSSL failure into an exception that names the step, so a broken setup fails the test
// at once.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Test certificate authority: ") + what + " failed");
}

KeyPtr NewKey() {
    // Makes a fresh P-256 key on each call; a null result from generation raises.
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "key generation");
    return key;
}

std::string ToPem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    Check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM writing");
    char* data = nullptr;
    // The BIO owns this memory, so the returned string copies it before the BIO is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string ToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // Written without a cipher or passphrase, so the PEM loads without a password.
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM writing");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context names both the issuer and the subject, which value texts such as "hash" draw on.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension");
    // X509_add_ext stores a copy of the extension, so the local one is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

CertificatePtr NewCertificate(const std::string& commonName, EVP_PKEY* key,
                              std::chrono::seconds notBefore = std::chrono::hours(-1),
                              std::chrono::seconds notAfter = std::chrono::hours(7 * 24)) {
    // Serials come from one process-wide counter (1, 2, 3...), so certificates made in one run get
    // distinct serial numbers.
    static std::atomic<long> serial{1};
    CertificatePtr certificate(X509_new(), X509_free);
    // The value 2 selects X.509 version 3, which the extensions added later require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    // Offsets are seconds from now. The defaults, minus one hour and plus 168 hours, give a
    // certificate valid from an hour ago for one week.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(notAfter.count()));
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // The subject holds only a common name; the issuer name, extensions and signature are left to
    // the caller.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

}  // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key{nullptr, EVP_PKEY_free};
    CertificatePtr certificate{nullptr, X509_free};
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
    keys_->key = NewKey();
    keys_->certificate = NewCertificate(commonName, keys_->key.get());
    X509* ca = keys_->certificate.get();
    // Issuer equals subject, so the root is self-signed.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    // CA:TRUE together with keyCertSign is what marks this key as allowed to sign certificates.
    AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca, ca, NID_subject_key_identifier, "hash");
    // Signing comes last, after every field and extension, since any later change would invalidate
    // the signature.
    Check(X509_sign(ca, keys_->key.get(), EVP_sha256()) > 0, "signing");
    certificatePem_ = ToPem(ca);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::Issued TestCertificateAuthority::Issue(const std::vector<std::string>& dnsNames,
                                                                 const std::vector<std::string>& ipAddresses) const {
    Request request;
    request.DnsNames = dnsNames;
    request.IpAddresses = ipAddresses;
    return Issue(request);
}

TestCertificateAuthority::Issued TestCertificateAuthority::Issue(const Request& request) const {
    KeyPtr key = NewKey();
    std::string commonName = request.CommonName;
    // Example: a CommonName of "" with DnsNames {"localhost"} gives CN "localhost". With no names
    // and no addresses at all, the CN is "server".
    if (commonName.empty())
        commonName = !request.DnsNames.empty()      ? request.DnsNames.front()
                     : !request.IpAddresses.empty() ? request.IpAddresses.front()
                                                    : "server";
    CertificatePtr certificate = NewCertificate(commonName, key.get(), request.NotBefore, request.NotAfter);
    X509* issued = certificate.get();
    X509* issuer = keys_->certificate.get();
    X509_set_issuer_name(issued, X509_get_subject_name(issuer));
    std::string alternativeNames;
    for (const auto& name : request.DnsNames) alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + name;
    for (const auto& address : request.IpAddresses)
        alternativeNames += (alternativeNames.empty() ? "IP:" : ",IP:") + address;
    if (!alternativeNames.empty()) AddExtension(issued, issuer, NID_subject_alt_name, alternativeNames);
    // Every issued certificate is marked as not being a CA.
    AddExtension(issued, issuer, NID_basic_constraints, "critical,CA:FALSE");
    if (!request.ExtendedKeyUsage.empty()) AddExtension(issued, issuer, NID_ext_key_usage, request.ExtendedKeyUsage);
    if (!request.KeyUsage.empty()) AddExtension(issued, issuer, NID_key_usage, request.KeyUsage);
    // Signed with the root's key, not the new one, so a client that trusts the root's PEM can
    // verify it.
    Check(X509_sign(issued, keys_->key.get(), EVP_sha256()) > 0, "signing");
    Issued result;
    result.CertificatePem = ToPem(issued);
    result.PrivateKeyPem = ToPem(key.get());
    // The leaf comes first, then the root.
    result.ChainPem = result.CertificatePem + certificatePem_;
    return result;
}

}  // namespace Platform::Http::Testing

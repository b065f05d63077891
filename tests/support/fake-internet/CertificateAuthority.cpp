/*
 * Keeps a test certificate authority and one server certificate per host as PEM files under a
 * state folder, creating them only when they are needed. Ensure makes a new authority when its
 * certificate or key file is missing. It then issues a P-256 key and a SHA-256-signed certificate
 * for each host that lacks either file. When the authority is new, it issues one for every host,
 * because certificates signed by the old authority would no longer chain to it. Every file is
 * written under a temporary name and then renamed.
 */
#include "tests/support/fake-internet/CertificateAuthority.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace Quillnote::Testing::FakeInternet {
namespace {

namespace fs = std::filesystem;

// A single deleter type for every OpenSSL object used here; overload resolution picks the matching
// free function from the pointer type.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;

// Reports the oldest error in the thread's OpenSSL error queue, truncated to 255 characters, or a
// fixed text when the queue is empty.
[[noreturn]] void Fail(const std::string& what) {
    char text[256] = "unknown OpenSSL error";
    if (unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
    }
    throw std::runtime_error(what + ": " + text);
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) Fail("generating a key");
    return key;
}

// Putting the issuer in the context lets "hash" and "keyid:always" derive key identifiers. For the
// self-signed authority, the issuer and the certificate are the same object.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    if (!ext || !X509_add_ext(cert, ext.get(), -1)) Fail("adding extension " + value);
}

// Returns an unsigned certificate; Sign has to come after every AddExtension call, because the
// signature covers the extensions.
CertPtr NewCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                       long validDays) {
    CertPtr cert(X509_new());
    if (!cert) Fail("allocating a certificate");
    X509_set_version(cert.get(), X509_VERSION_3);

    // 64 random bits with the top bit set, so every serial number is a positive number exactly 64
    // bits long.
    std::unique_ptr<BIGNUM, Free> serial(BN_new());
    if (!serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
        Fail("making a serial number");
    }
    // Back-dated a day so that small clock differences never make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    // The lifetime is given in days and converted to seconds: 825 days gives 71,280,000 seconds,
    // and 3650 days gives 315,360,000 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * 24 * 3600);

    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Quillnote Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // With no issuer, the certificate names itself as its issuer, which makes it self-signed.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    X509_set_pubkey(cert.get(), key);
    return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
    if (!X509_sign(cert, key, EVP_sha256())) Fail("signing a certificate");
}

// Written under a temporary name and renamed, so a reader never sees half a file.
void WritePem(const fs::path& path, const std::function<int(BIO*)>& write, bool secret) {
    fs::path temp = path;
    // The process id keeps processes that write the same path at once from sharing a temporary
    // file.
    temp += ".tmp." + std::to_string(::getpid());
    std::unique_ptr<BIO, Free> bio(BIO_new_file(temp.c_str(), "w"));
    if (!bio) Fail("creating " + temp.string());
    // The key file is restricted to its owner before anything is written into it.
    if (secret) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write);
    if (!write(bio.get())) Fail("writing " + temp.string());
    // Closing the BIO flushes the data, so the rename publishes a complete file.
    bio.reset();
    fs::rename(temp, path);
}

// The private key is written unencrypted, with no cipher or passphrase, to an owner-only file.
void WriteKey(const fs::path& path, EVP_PKEY* key) {
    WritePem(path, [key](BIO* b) {
        return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    }, true);
}

void WriteCertificate(const fs::path& path, X509* cert) {
    WritePem(path, [cert](BIO* b) { return PEM_write_bio_X509(b, cert); }, false);
}

// A missing file and a file that does not parse both throw the same "reading" error.
KeyPtr ReadKey(const fs::path& path) {
    std::unique_ptr<BIO, Free> bio(BIO_new_file(path.c_str(), "r"));
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) Fail("reading " + path.string());
    return key;
}

CertPtr ReadCertificate(const fs::path& path) {
    std::unique_ptr<BIO, Free> bio(BIO_new_file(path.c_str(), "r"));
    CertPtr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) Fail("reading " + path.string());
    return cert;
}

} // namespace

// Nothing is read or written on disk until Ensure runs.
CertificateAuthority::CertificateAuthority(std::filesystem::path stateDir)
    : stateDir_(std::move(stateDir)) {}

std::filesystem::path CertificateAuthority::CaCertificatePath() const { return stateDir_ / "ca.pem"; }
std::filesystem::path CertificateAuthority::CaKeyPath() const { return stateDir_ / "ca-key.pem"; }
std::filesystem::path CertificateAuthority::CertificatePath(const std::string& host) const {
    return stateDir_ / "certs" / (host + ".pem");
}
std::filesystem::path CertificateAuthority::KeyPath(const std::string& host) const {
    return stateDir_ / "certs" / (host + "-key.pem");
}

void CertificateAuthority::Ensure(
    const std::vector<std::pair<std::string, std::string>>& hostsAndAddresses) const {
    // Creates the state folder too, and does nothing if the folders already exist.
    fs::create_directories(stateDir_ / "certs");

    KeyPtr caKey;
    CertPtr caCert;
    // Losing either file replaces both, since a key without its certificate, or the reverse, is of
    // no use.
    bool newAuthority = !fs::exists(CaCertificatePath()) || !fs::exists(CaKeyPath());
    if (newAuthority) {
        caKey = NewKey();
        caCert = NewCertificate("Quillnote Test Certificate Authority", caKey.get(), nullptr, 3650);
        AddExtension(caCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(caCert.get(), caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(caCert.get(), caCert.get(), NID_subject_key_identifier, "hash");
        Sign(caCert.get(), caKey.get());
        WriteKey(CaKeyPath(), caKey.get());
        WriteCertificate(CaCertificatePath(), caCert.get());
    }

    for (const auto& [host, address] : hostsAndAddresses) {
        // A host is skipped only when the authority is old and both of the host's files exist. The
        // key is written before the certificate, so a run interrupted between the two writes
        // leaves no certificate file, and the host is issued again next time.
        if (!newAuthority && fs::exists(CertificatePath(host)) && fs::exists(KeyPath(host))) continue;
        // The authority is loaded from disk only once, and only when the first host needs a
        // certificate; if every host is current, those files are never read.
        if (!caKey) {
            caKey = ReadKey(CaKeyPath());
            caCert = ReadCertificate(CaCertificatePath());
        }
        KeyPtr key = NewKey();
        CertPtr cert = NewCertificate(host, key.get(), caCert.get(), 825);
        AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), caCert.get(), NID_subject_alt_name,
                     "DNS:" + host + ",IP:" + address);
        AddExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash");
        // Copies the authority's subject key identifier, which the authority certificate carries
        // because it is added when the authority is made.
        AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
        Sign(cert.get(), caKey.get());
        WriteKey(KeyPath(host), key.get());
        WriteCertificate(CertificatePath(host), cert.get());
    }
}

} // namespace Quillnote::Testing::FakeInternet

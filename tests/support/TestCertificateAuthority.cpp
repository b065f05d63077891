/*
 * Builds an EC P-256 certificate authority with OpenSSL and issues leaf certificates from it. The
 * authority's key and self-signed certificate sit in a Keys struct behind a pointer, so the header
 * carries no OpenSSL types. The certificate's PEM is cached in certificatePem_ when the object is
 * made, and each issued chain appends it. LoadOrCreate either generates an authority and writes
 * both files through WritePem, or reads them back through memory BIOs. Each OpenSSL failure goes
 * through Fail.
 */
#include "tests/support/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace Quillnote::Testing {

namespace fs = std::filesystem;

namespace {

// One deleter for every OpenSSL object held by unique_ptr; overload resolution picks the matching
// free function by pointer type.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertificatePtr = std::unique_ptr<X509, Free>;

// Takes the oldest code in the thread's OpenSSL error queue; with an empty queue the fixed text
// stays in the message.
[[noreturn]] void Fail(const std::string& what) {
    char text[256] = "unknown OpenSSL error";
    if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
    throw std::runtime_error("test certificate authority: " + what + ": " + text);
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) Fail("generating a key");
    return key;
}

// The context names the issuer so that authorityKeyIdentifier can read the issuer's key
// identifier; the self-signed root passes itself. Index -1 appends, so extensions appear in call
// order.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension || !X509_add_ext(certificate, extension.get(), -1)) Fail("adding extension " + value);
}

// Returns an unsigned certificate, to which callers add extensions before signing. notBefore and
// notAfter are offsets in seconds from now, so kDayAgo and Days(3650) run from a day ago to ten
// years ahead.
CertificatePtr NewCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, std::chrono::seconds notBefore,
                              std::chrono::seconds notAfter) {
    CertificatePtr certificate(X509_new());
    if (!certificate) Fail("allocating a certificate");
    X509_set_version(certificate.get(), X509_VERSION_3);
    std::unique_ptr<BIGNUM, Free> serial(BN_new());
    // 64 random bits with the top bit forced to one, so every serial is exactly 64 bits long and
    // positive.
    if (!serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        Fail("making a serial number");
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(notAfter.count()));
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // With no issuer the certificate is self-issued: its issuer name is its own subject, the
    // common name just set.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer ? issuer : certificate.get()));
    X509_set_pubkey(certificate.get(), key);
    return certificate;
}

// Back-dated a day so that small clock differences never make it "not yet valid".
constexpr std::chrono::seconds kDayAgo = std::chrono::hours(-24);
constexpr std::chrono::seconds Days(long days) { return std::chrono::hours(24 * days); }

// write must return 1, as the PEM_write_bio functions do on success. The BIO's bytes are not
// NUL-terminated, so the size from BIO_get_mem_data bounds the copy, which is made before the BIO
// is freed.
std::string PemOf(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) Fail("writing PEM");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string PemOf(X509* certificate) {
    return PemOf([certificate](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

std::string PemOf(EVP_PKEY* key) {
    return PemOf([key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

// The BIO reads pem's storage without copying, so pem must outlive it; LoadOrCreate keeps each
// text in a named local while its BIO is read.
std::unique_ptr<BIO, Free> ReadableBio(const std::string& pem) {
    std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) Fail("reading PEM");
    return bio;
}

}  // namespace

struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertificatePtr certificate;
};

// Used for an authority read from files. keys_ is declared first, so it is set before
// certificatePem_'s initializer dereferences it.
TestCertificateAuthority::TestCertificateAuthority(std::unique_ptr<Keys> keys)
    : keys_(std::move(keys)), certificatePem_(PemOf(keys_->certificate.get())) {}

// Key usage limits the root to signing certificates and revocation lists, and its subject key
// identifier is what issued certificates point to. Signing comes last so that it covers every
// extension.
TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
    keys_->key = NewKey();
    keys_->certificate = NewCertificate(commonName, keys_->key.get(), nullptr, kDayAgo, Days(3650));
    X509* root = keys_->certificate.get();
    AddExtension(root, root, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(root, root, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(root, root, NID_subject_key_identifier, "hash");
    if (!X509_sign(root, keys_->key.get(), EVP_sha256())) Fail("signing the authority");
    certificatePem_ = PemOf(root);
}

TestCertificateAuthority TestCertificateAuthority::LoadOrCreate(const fs::path& certificateFile,
                                                                const fs::path& keyFile,
                                                                const std::string& commonName, bool& created) {
    // If either file is missing, both are regenerated and the one that exists is overwritten, so
    // the written pair always comes from one authority.
    created = !fs::exists(certificateFile) || !fs::exists(keyFile);
    if (created) {
        TestCertificateAuthority authority(commonName);
        WritePem(keyFile, authority.PrivateKeyPem(), true);
        WritePem(certificateFile, authority.CertificatePem(), false);
        return authority;
    }
    auto keys = std::make_unique<Keys>();
    std::string keyPem = ReadPem(keyFile);
    // No passphrase callback is given, so the key file must be unencrypted, as PemOf writes it.
    keys->key.reset(PEM_read_bio_PrivateKey(ReadableBio(keyPem).get(), nullptr, nullptr, nullptr));
    if (!keys->key) Fail("reading " + keyFile.string());
    std::string certificatePem = ReadPem(certificateFile);
    keys->certificate.reset(PEM_read_bio_X509(ReadableBio(certificatePem).get(), nullptr, nullptr, nullptr));
    if (!keys->certificate) Fail("reading " + certificateFile.string());
    return TestCertificateAuthority(std::move(keys));
}

TestCertificateAuthority::~TestCertificateAuthority() = default;
TestCertificateAuthority::TestCertificateAuthority(TestCertificateAuthority&&) noexcept = default;
TestCertificateAuthority& TestCertificateAuthority::operator=(TestCertificateAuthority&&) noexcept = default;

std::string TestCertificateAuthority::PrivateKeyPem() const { return PemOf(keys_->key.get()); }

TestCertificateAuthority::Issued TestCertificateAuthority::Issue(const std::vector<std::string>& dnsNames,
                                                                 const std::vector<std::string>& ipAddresses) const {
    Request request;
    request.DnsNames = dnsNames;
    request.IpAddresses = ipAddresses;
    request.KeyUsage = "critical,digitalSignature";
    request.KeyIdentifiers = true;
    request.NotBefore = kDayAgo;
    request.NotAfter = Days(825);
    return Issue(request);
}

TestCertificateAuthority::Issued TestCertificateAuthority::Issue(const Request& request) const {
    KeyPtr key = NewKey();
    std::string commonName = !request.CommonName.empty()    ? request.CommonName
                             : !request.DnsNames.empty()    ? request.DnsNames.front()
                             : !request.IpAddresses.empty() ? request.IpAddresses.front()
                                                            : "server";
    X509* root = keys_->certificate.get();
    CertificatePtr certificate = NewCertificate(commonName, key.get(), root, request.NotBefore, request.NotAfter);
    X509* issued = certificate.get();
    std::string alternativeNames;
    for (const auto& name : request.DnsNames) alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + name;
    for (const auto& address : request.IpAddresses)
        alternativeNames += (alternativeNames.empty() ? "IP:" : ",IP:") + address;
    if (!alternativeNames.empty()) AddExtension(issued, root, NID_subject_alt_name, alternativeNames);
    AddExtension(issued, root, NID_basic_constraints, "critical,CA:FALSE");
    if (!request.ExtendedKeyUsage.empty()) AddExtension(issued, root, NID_ext_key_usage, request.ExtendedKeyUsage);
    if (!request.KeyUsage.empty()) AddExtension(issued, root, NID_key_usage, request.KeyUsage);
    if (request.KeyIdentifiers) {
        AddExtension(issued, root, NID_subject_key_identifier, "hash");
        // keyid:always needs the issuer's subject key identifier, which the constructor gives a
        // root it creates.
        AddExtension(issued, root, NID_authority_key_identifier, "keyid:always");
    }
    if (!X509_sign(issued, keys_->key.get(), EVP_sha256())) Fail("signing a certificate");
    Issued result;
    result.CertificatePem = PemOf(issued);
    result.PrivateKeyPem = PemOf(key.get());
    result.ChainPem = result.CertificatePem + certificatePem_;
    return result;
}

std::string TestCertificateAuthority::ReadPem(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("test certificate authority: cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void TestCertificateAuthority::WritePem(const fs::path& file, const std::string& pem, bool secret) {
    fs::path temp = file;
    // The process id keeps two test processes that write the same file from sharing one temporary
    // copy.
    temp += ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("test certificate authority: cannot write " + temp.string());
        // Restricted right after creation, before any secret byte is written.
        if (secret) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write);
        out << pem;
        out.flush();
        // Checked after the flush, so a failed write throws instead of renaming a short file into
        // place.
        if (!out) throw std::runtime_error("test certificate authority: cannot write " + temp.string());
    }
    // The block has closed the stream before this; on POSIX the rename replaces an existing file
    // in one step.
    fs::rename(temp, file);
}

}  // namespace Quillnote::Testing

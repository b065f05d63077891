#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// A certificate authority for TLS tests: an EC P-256 root (its subject the common name alone)
// that issues server and client certificates. All texts are PEM. Made fresh for a test, or kept
// in files so that a bundle built from its certificate stays valid across runs.
class TestCertificateAuthority {
public:
    struct Issued {
        std::string CertificatePem;
        std::string PrivateKeyPem;
        // The server certificate followed by the authority's, as a server presents them.
        std::string ChainPem;
    };

    // What to put in an issued certificate, in this order: the subject alternative names, basic
    // constraints (not an authority), the extended and the plain key usage, then the key
    // identifiers when asked for. Usage values are OpenSSL's configuration texts; an empty text
    // leaves the extension out.
    struct Request {
        std::vector<std::string> DnsNames;
        std::vector<std::string> IpAddresses;
        // "" names the certificate after its first DNS name or address.
        std::string CommonName;
        std::string ExtendedKeyUsage = "serverAuth";  // "clientAuth", "serverAuth,clientAuth"...
        std::string KeyUsage;                         // "critical,digitalSignature,keyEncipherment"...
        // The subject's and the authority's key identifiers.
        bool KeyIdentifiers = false;
        // The validity period, relative to now.
        std::chrono::seconds NotBefore = std::chrono::hours(-1);
        std::chrono::seconds NotAfter = std::chrono::hours(7 * 24);
    };

    // A new authority, valid from a day ago for ten years.
    explicit TestCertificateAuthority(const std::string& commonName);
    // The authority kept in the two files, made and written there first when either is missing
    // (then created is set). std::runtime_error when the files cannot be read or written.
    static TestCertificateAuthority LoadOrCreate(const std::filesystem::path& certificateFile,
                                                 const std::filesystem::path& keyFile, const std::string& commonName,
                                                 bool& created);
    ~TestCertificateAuthority();
    TestCertificateAuthority(TestCertificateAuthority&&) noexcept;
    TestCertificateAuthority& operator=(TestCertificateAuthority&&) noexcept;

    const std::string& CertificatePem() const { return certificatePem_; }
    std::string PrivateKeyPem() const;
    // A server certificate for the names and addresses as public servers carry one (its common
    // name the first of them, its key for signatures, with key identifiers), valid from a day ago
    // for 825 days.
    Issued Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const;
    Issued Issue(const Request& request) const;

    // Writes a PEM text under a temporary name and renames it, so a reader never sees half a
    // file; a secret one is readable by its owner only.
    static void WritePem(const std::filesystem::path& file, const std::string& pem, bool secret);
    // std::runtime_error when the file cannot be read.
    static std::string ReadPem(const std::filesystem::path& file);

private:
    struct Keys;
    explicit TestCertificateAuthority(std::unique_ptr<Keys> keys);

    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

}  // namespace Quillnote::Testing

#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Http::Testing {

// A throw-away certificate authority for TLS tests: an EC P-256 root made at construction,
// issuing server certificates for given names and addresses. All texts are PEM.
class TestCertificateAuthority {
public:
    struct Issued {
        std::string CertificatePem;
        std::string PrivateKeyPem;
        // The server certificate followed by the authority's, as a server presents them.
        std::string ChainPem;
    };

    // What to put in an issued certificate. Extension values are OpenSSL's configuration texts;
    // an empty text leaves the extension out.
    struct Request {
        std::vector<std::string> DnsNames;
        std::vector<std::string> IpAddresses;
        // "" names the certificate after its first DNS name or address.
        std::string CommonName;
        std::string ExtendedKeyUsage = "serverAuth";  // "clientAuth", "serverAuth,clientAuth"...
        std::string KeyUsage;                         // "digitalSignature,keyEncipherment"...
        // The validity period, relative to now.
        std::chrono::seconds NotBefore = std::chrono::hours(-1);
        std::chrono::seconds NotAfter = std::chrono::hours(7 * 24);
    };

    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& CertificatePem() const { return certificatePem_; }
    // A server certificate for the names and addresses.
    Issued Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const;
    Issued Issue(const Request& request) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

}  // namespace Platform::Http::Testing

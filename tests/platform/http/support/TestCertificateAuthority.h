#pragma once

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

    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& CertificatePem() const { return certificatePem_; }
    Issued Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const;
    // A certificate for TLS client authentication, subject "CN=<commonName>".
    Issued IssueClient(const std::string& commonName) const;

private:
    Issued IssueFor(const std::string& commonName, const std::string& alternativeNames, const std::string& purpose) const;

    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

}  // namespace Platform::Http::Testing

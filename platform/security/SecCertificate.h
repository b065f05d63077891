#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct x509_st;  // OpenSSL's X509

namespace Platform::Security {

// An X.509 certificate as the platform holds it. Immutable; share it freely between threads.
class SecCertificate {
public:
    // nullptr unless the bytes are exactly one DER-encoded certificate.
    static std::shared_ptr<SecCertificate> CreateWithData(std::span<const std::uint8_t> der);
    // Shares an OpenSSL certificate (takes a reference of its own); nullptr for null.
    static std::shared_ptr<SecCertificate> CreateWithNative(x509_st* certificate);

    ~SecCertificate();
    SecCertificate(const SecCertificate&) = delete;
    SecCertificate& operator=(const SecCertificate&) = delete;

    // The DER encoding.
    std::vector<std::uint8_t> CopyData() const;
    // A short name for people: the common name, else the first DNS name, else the subject.
    std::string CopySubjectSummary() const;
    // Distinguished names as "CN=leaf, O=Maker, C=GB" (most specific part first).
    std::string Subject() const;
    std::string Issuer() const;

    // For platform code: the OpenSSL certificate, owned by this object and alive as long as it.
    x509_st* Native() const noexcept { return certificate_; }

private:
    explicit SecCertificate(x509_st* certificate);  // takes ownership

    x509_st* certificate_;
};

}  // namespace Platform::Security

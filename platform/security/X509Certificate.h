#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform::Security {

class SecCertificate;

// The program's X.509 certificate: the certificate alone, without a private key. The base of
// X509Certificate2; collections hold either kind. Immutable.
class X509Certificate {
public:
    // SecurityException (errSecDecode) unless the bytes are one DER-encoded certificate.
    explicit X509Certificate(std::span<const std::uint8_t> rawData);
    // MissingArgumentException for null.
    explicit X509Certificate(std::shared_ptr<SecCertificate> certificate);
    virtual ~X509Certificate();
    X509Certificate(const X509Certificate&) = delete;
    X509Certificate& operator=(const X509Certificate&) = delete;

    // Distinguished names as "CN=leaf, O=Maker, C=GB" (most specific part first).
    std::string Subject() const;
    std::string Issuer() const;
    // The DER encoding.
    std::vector<std::uint8_t> GetRawCertData() const;

    // For platform code: the platform's certificate behind this one.
    const std::shared_ptr<SecCertificate>& PlatformCertificate() const { return certificate_; }

private:
    std::shared_ptr<SecCertificate> certificate_;
};

}  // namespace Platform::Security

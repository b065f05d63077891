#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Security {

// One extension of a certificate. Kinds the program looks into have subclasses
// (X509EnhancedKeyUsageExtension, X509KeyUsageExtension); every other kind is of this class.
class X509Extension {
public:
    // oid in dotted form ("2.5.29.19"); rawData the extension's value, DER-encoded.
    X509Extension(std::string oid, bool critical, std::vector<std::uint8_t> rawData);
    virtual ~X509Extension();
    X509Extension(const X509Extension&) = delete;
    X509Extension& operator=(const X509Extension&) = delete;

    const std::string& Oid() const { return oid_; }
    bool Critical() const { return critical_; }
    const std::vector<std::uint8_t>& RawData() const { return rawData_; }

private:
    std::string oid_;
    bool critical_;
    std::vector<std::uint8_t> rawData_;
};

// A certificate's extensions in the order the certificate lists them.
using X509ExtensionCollection = std::vector<std::shared_ptr<X509Extension>>;

}  // namespace Platform::Security

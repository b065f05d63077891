#pragma once

#include "platform/security/X509Extension.h"

#include <cstdint>

namespace Platform::Security {

// The usages of a key-usage extension: the bits of its bit string, the first byte as the low
// byte (its first bit, digital signature, is 0x80) and the second byte above it.
enum class X509KeyUsageFlags : std::uint32_t {
    None = 0,
    EncipherOnly = 0x01,
    CrlSign = 0x02,
    KeyCertSign = 0x04,
    KeyAgreement = 0x08,
    DataEncipherment = 0x10,
    KeyEncipherment = 0x20,
    NonRepudiation = 0x40,
    DigitalSignature = 0x80,
    DecipherOnly = 0x8000,
};

constexpr X509KeyUsageFlags operator|(X509KeyUsageFlags a, X509KeyUsageFlags b) {
    return static_cast<X509KeyUsageFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr X509KeyUsageFlags operator&(X509KeyUsageFlags a, X509KeyUsageFlags b) {
    return static_cast<X509KeyUsageFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}

// The key-usage extension (2.5.29.15): what the certificate's key may be used for.
class X509KeyUsageExtension : public X509Extension {
public:
    static constexpr const char* ExtensionOid = "2.5.29.15";

    // A value that does not decode grants no usage.
    X509KeyUsageExtension(bool critical, std::vector<std::uint8_t> rawData);

    X509KeyUsageFlags KeyUsages() const { return usages_; }

private:
    X509KeyUsageFlags usages_;
};

}  // namespace Platform::Security

#pragma once

#include "platform/security/X509Extension.h"

#include <string>
#include <vector>

namespace Platform::Security {

// The extended-key-usage extension (2.5.29.37): the purposes a certificate may serve.
class X509EnhancedKeyUsageExtension : public X509Extension {
public:
    static constexpr const char* ExtensionOid = "2.5.29.37";

    // A value that does not decode lists no purpose, so that a certificate with a broken
    // extension serves none rather than any.
    X509EnhancedKeyUsageExtension(bool critical, std::vector<std::uint8_t> rawData);

    // The purposes' object identifiers in dotted form, in the extension's order
    // ("1.3.6.1.5.5.7.3.2" is TLS client authentication).
    const std::vector<std::string>& EnhancedKeyUsages() const { return usages_; }

private:
    std::vector<std::string> usages_;
};

}  // namespace Platform::Security

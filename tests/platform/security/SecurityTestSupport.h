#pragma once

#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificateAuthority.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Security {
class SecCertificate;
}

namespace Platform::Security::Testing {

// The DER encodings of the PEM certificates in a text, in order (read with OpenSSL, not with
// the layer under test).
std::vector<std::vector<std::uint8_t>> DerCertificates(const std::string& pem);
std::vector<std::uint8_t> DerCertificate(const std::string& pem);
std::vector<std::shared_ptr<SecCertificate>> Chain(const std::string& pem);

// For one test, the system trust store is a bundle holding only the given authorities:
// SSL_CERT_FILE points at it and SSL_CERT_DIR at an empty folder.
class TrustedAuthorities {
public:
    explicit TrustedAuthorities(const std::vector<std::string>& authorityPems);
    // Replaces the bundle's content with these authorities and points SSL_CERT_FILE at the new file.
    void Trust(const std::vector<std::string>& authorityPems);

private:
    Quillnote::Testing::TempFolder folder_;
    int generation_ = 0;
    ScopedVariable file_{"SSL_CERT_FILE", std::nullopt};
    ScopedVariable directory_{"SSL_CERT_DIR", std::nullopt};
};

}  // namespace Platform::Security::Testing

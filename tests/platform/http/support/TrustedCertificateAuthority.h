#pragma once

#include "tests/platform/http/support/TestCertificateAuthority.h"

#include <optional>
#include <string>

namespace Platform::Http::Testing {

// A test authority that the process trusts while it lives: SSL_CERT_FILE points at a bundle
// holding only its certificate, as the sandbox does with the real bundle (so nothing else is
// trusted meanwhile). The earlier value comes back when it is destroyed. Made before the TLS
// contexts that are to trust it.
class TrustedCertificateAuthority : public TestCertificateAuthority {
public:
    explicit TrustedCertificateAuthority(const std::string& commonName);
    ~TrustedCertificateAuthority();

private:
    std::string folder_;
    std::optional<std::string> previous_;
};

}  // namespace Platform::Http::Testing

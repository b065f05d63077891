#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificateAuthority.h"

#include <optional>
#include <string>

namespace Quillnote::Testing {

// A test authority that the process trusts while it lives: SSL_CERT_FILE points at a bundle
// holding only its certificate (so nothing else is trusted meanwhile), or, as the sandbox does,
// the system's whole bundle with it added. The earlier value comes back when it is destroyed.
// Made before the TLS contexts that are to trust it.
class TrustedCertificateAuthority : public TestCertificateAuthority {
public:
    enum class Bundle { Alone, WithTheSystems };

    explicit TrustedCertificateAuthority(const std::string& commonName, Bundle bundle = Bundle::Alone);
    ~TrustedCertificateAuthority();
    TrustedCertificateAuthority(TrustedCertificateAuthority&&) = delete;
    TrustedCertificateAuthority& operator=(TrustedCertificateAuthority&&) = delete;

private:
    TempFolder folder_;
    std::optional<std::string> previous_;
};

}  // namespace Quillnote::Testing

#include "tests/support/TrustedCertificateAuthority.h"

#include <cstdlib>

namespace Quillnote::Testing {

namespace {
constexpr const char* kBundleVariable = "SSL_CERT_FILE";
}  // namespace

TrustedCertificateAuthority::TrustedCertificateAuthority(const std::string& commonName)
    : TestCertificateAuthority(commonName) {
    if (const char* value = std::getenv(kBundleVariable)) previous_ = value;
    std::string bundle = folder_ / "ca.pem";
    WritePem(bundle, CertificatePem(), false);
    setenv(kBundleVariable, bundle.c_str(), 1);
}

TrustedCertificateAuthority::~TrustedCertificateAuthority() {
    if (previous_)
        setenv(kBundleVariable, previous_->c_str(), 1);
    else
        unsetenv(kBundleVariable);
}

}  // namespace Quillnote::Testing

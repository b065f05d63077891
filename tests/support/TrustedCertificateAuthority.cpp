/*
 * Makes a test authority trusted by the process. It writes a PEM bundle holding its certificate,
 * optionally after the contents of OpenSSL's default bundle, and points SSL_CERT_FILE at that
 * bundle. The destructor restores the variable's earlier value or removes it.
 */
#include "tests/support/TrustedCertificateAuthority.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Quillnote::Testing {

namespace {
constexpr const char* kBundleVariable = "SSL_CERT_FILE";

// The bundle OpenSSL reads by default; empty when there is none.
std::string SystemBundle() {
    std::ifstream file(X509_get_default_cert_file());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TrustedCertificateAuthority::TrustedCertificateAuthority(const std::string& commonName, Bundle bundleKind)
    : TestCertificateAuthority(commonName) {
    // The value is saved before setenv overwrites it, so the destructor can restore it, or unset
    // the variable if it had no value.
    if (const char* value = std::getenv(kBundleVariable)) previous_ = value;
    std::string bundle = folder_ / "ca.pem";
    std::string system = bundleKind == Bundle::WithTheSystems ? SystemBundle() : std::string();
    // Makes sure the authority's PEM block starts on its own line when the system bundle does not
    // end with a newline.
    if (!system.empty() && system.back() != '\n') system += '\n';
    WritePem(bundle, system + CertificatePem(), false);
    setenv(kBundleVariable, bundle.c_str(), 1);
}

TrustedCertificateAuthority::~TrustedCertificateAuthority() {
    if (previous_)
        setenv(kBundleVariable, previous_->c_str(), 1);
    else
        unsetenv(kBundleVariable);
}

}  // namespace Quillnote::Testing

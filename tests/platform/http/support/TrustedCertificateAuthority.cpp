/*
 * Makes the process trust this test authority while the object lives. The constructor writes the
 * authority's certificate to ca.pem in a new private temp folder and points SSL_CERT_FILE at that
 * file. The destructor restores the earlier value, or unsets the variable if there was none, and
 * then deletes the folder.
 */
#include "tests/platform/http/support/TrustedCertificateAuthority.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Files.h"

namespace Platform::Http::Testing {

using Runtime::Environment;
using Runtime::Files;

TrustedCertificateAuthority::TrustedCertificateAuthority(const std::string& commonName)
    : TestCertificateAuthority(commonName),
      folder_(Files::CreatePrivateTempDirectory("trusted-ca-")),
      previous_(Environment::GetVariable("SSL_CERT_FILE")) {
    // The certificate must be on disk before the variable names its path, or a reader in between
    // would find no file.
    Files::WriteAllText(folder_ + "/ca.pem", CertificatePem());
    Environment::SetVariable("SSL_CERT_FILE", folder_ + "/ca.pem");
}

TrustedCertificateAuthority::~TrustedCertificateAuthority() {
    if (previous_)
        Environment::SetVariable("SSL_CERT_FILE", *previous_);
    else
        Environment::UnsetVariable("SSL_CERT_FILE");
    Files::DeleteDirectory(folder_);
}

}  // namespace Platform::Http::Testing

#include "tests/support/fake-internet/HostCertificates.h"

namespace Quillnote::Testing::FakeInternet {
namespace fs = std::filesystem;

std::map<std::string, TestCertificateAuthority::Issued> HostCertificates::Ensure(
    const fs::path& stateDir, const std::vector<std::pair<std::string, std::string>>& hostsAndAddresses) {
    fs::create_directories(stateDir / "certs");
    bool newAuthority = false;
    // newAuthority is passed to LoadOrCreate, and when it comes back true every host below is
    // issued anew rather than read from disk.
    auto authority = TestCertificateAuthority::LoadOrCreate(stateDir / "ca.pem", stateDir / "ca-key.pem",
                                                            "Quillnote Test Certificate Authority", newAuthority);
    std::map<std::string, TestCertificateAuthority::Issued> certificates;
    for (const auto& [host, address] : hostsAndAddresses) {
        const auto certificateFile = stateDir / "certs" / (host + ".pem");
        const auto keyFile = stateDir / "certs" / (host + "-key.pem");
        TestCertificateAuthority::Issued issued;
        // A host's files are reused only when both exist; missing either one re-issues both.
        if (!newAuthority && fs::exists(certificateFile) && fs::exists(keyFile)) {
            issued.CertificatePem = TestCertificateAuthority::ReadPem(certificateFile);
            issued.PrivateKeyPem = TestCertificateAuthority::ReadPem(keyFile);
            // The chain is the host certificate followed by the authority's certificate.
            issued.ChainPem = issued.CertificatePem + authority.CertificatePem();
        } else {
            // The certificate names the host and its address.
            issued = authority.Issue({host}, {address});
            // The key file is written before the certificate file.
            TestCertificateAuthority::WritePem(keyFile, issued.PrivateKeyPem, true);
            TestCertificateAuthority::WritePem(certificateFile, issued.CertificatePem, false);
        }
        certificates.emplace(host, std::move(issued));
    }
    return certificates;
}

} // namespace Quillnote::Testing::FakeInternet

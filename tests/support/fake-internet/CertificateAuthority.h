#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// The test certificate authority of one state folder and a server certificate per host
// name. Made once per state folder and reused afterwards, so that start-up stays fast and
// a CA bundle built from ca.pem stays valid across runs.
class CertificateAuthority {
public:
    explicit CertificateAuthority(std::filesystem::path stateDir);

    // Creates whatever is missing: the CA (ca.pem, ca-key.pem) and, for each host,
    // certs/<host>.pem and certs/<host>-key.pem signed by it. A new CA re-issues every host.
    void Ensure(const std::vector<std::pair<std::string, std::string>>& hostsAndAddresses) const;

    std::filesystem::path CaCertificatePath() const;
    std::filesystem::path CertificatePath(const std::string& host) const;
    std::filesystem::path KeyPath(const std::string& host) const;

private:
    std::filesystem::path CaKeyPath() const;

    std::filesystem::path stateDir_;
};

} // namespace Quillnote::Testing::FakeInternet

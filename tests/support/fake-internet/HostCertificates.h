#pragma once

#include "tests/support/TestCertificateAuthority.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// The test certificate authority of one state folder (ca.pem, ca-key.pem) and a server
// certificate per host name (certs/<host>.pem, certs/<host>-key.pem; its names: the host and
// its address). Made once per state folder and reused afterwards, so that start-up stays fast
// and a CA bundle built from ca.pem stays valid across runs; a new authority re-issues every
// host's certificate.
class HostCertificates {
public:
    HostCertificates() = delete;

    // Each host's certificate, made where missing.
    static std::map<std::string, TestCertificateAuthority::Issued> Ensure(
        const std::filesystem::path& stateDir, const std::vector<std::pair<std::string, std::string>>& hostsAndAddresses);
};

} // namespace Quillnote::Testing::FakeInternet

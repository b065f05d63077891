#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform::Security {

class SecCertificate;
class SecIdentity;

// One identity found in a PKCS#12 file.
struct SecPKCS12ImportItem {
    // The certificate with its private key; nullptr when the file holds a certificate without
    // its key.
    std::shared_ptr<SecIdentity> Identity;
    // The identity's certificate first, then the file's other certificates in file order.
    std::vector<std::shared_ptr<SecCertificate>> CertChain;
};

// Reads a PKCS#12 file (".p12", ".pfx") protected by a passphrase ("" for none). Answers one
// item, or none when the file holds no certificate. SecurityException with errSecAuthFailed
// for a wrong passphrase, errSecDecode for data that is not PKCS#12 or uses algorithms that
// are not available.
std::vector<SecPKCS12ImportItem> SecPKCS12Import(std::span<const std::uint8_t> data, const std::string& passphrase);

}  // namespace Platform::Security

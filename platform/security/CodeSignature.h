#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CMS_ContentInfo_st;  // OpenSSL's CMS_ContentInfo
struct x509_st;             // OpenSSL's X509

namespace Platform::Security {

// A detached CMS signature (DER) over a bundle's resource seal, made with one signing
// certificate. Objects exist only for signatures that have been checked against their content.
class CodeSignature {
public:
    // Signs content with an identity: PEM text holding the signing certificate, its private key
    // and any further certificates of its chain, which the signature carries along. SHA-256.
    // Raises InvalidDataException when the identity is incomplete or its key does not match.
    static std::vector<std::uint8_t> Create(const std::vector<std::uint8_t>& content, const std::string& identityPem);

    // The signature in der, checked against content: detached, one signer, a SHA-2 digest, and
    // a signature that matches. Raises CodeSignatureException (errSecCSSignatureFailed) otherwise.
    // Who signed is not judged here: see CheckChainsTo.
    static CodeSignature Verify(const std::vector<std::uint8_t>& der, const std::vector<std::uint8_t>& content);

    CodeSignature(CodeSignature&&) noexcept;
    CodeSignature& operator=(CodeSignature&&) noexcept;
    ~CodeSignature();

    // Raises CodeSignatureException (errSecCSReqFailed) unless the signing certificate, with the
    // certificates the signature carries, chains to the anchor (a DER certificate) and is valid
    // now, and, where it limits its use, may sign code.
    void CheckChainsTo(const std::vector<std::uint8_t>& anchorDer) const;

    // The organizational units of the signing certificate's subject, in order.
    std::vector<std::string> SignerOrganizationalUnits() const;

private:
    struct Free {
        void operator()(CMS_ContentInfo_st* signature) const;
        void operator()(x509_st* certificate) const;
    };

    CodeSignature(std::unique_ptr<CMS_ContentInfo_st, Free> signature, std::unique_ptr<x509_st, Free> signer);

    std::unique_ptr<CMS_ContentInfo_st, Free> signature_;
    std::unique_ptr<x509_st, Free> signer_;
};

}  // namespace Platform::Security

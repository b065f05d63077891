#pragma once

#include <memory>

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace Platform::Security {

class SecCertificate;

// A certificate together with its private key: what a client presents when a server asks for
// a certificate. Immutable; share it freely between threads.
class SecIdentity {
public:
    // ArgumentException when either is missing or the key does not belong to the certificate.
    // The key is shared (this object takes a reference of its own).
    static std::shared_ptr<SecIdentity> Create(std::shared_ptr<SecCertificate> certificate, evp_pkey_st* privateKey);

    ~SecIdentity();
    SecIdentity(const SecIdentity&) = delete;
    SecIdentity& operator=(const SecIdentity&) = delete;

    std::shared_ptr<SecCertificate> CopyCertificate() const { return certificate_; }

    // For platform code: the OpenSSL key, owned by this object and alive as long as it.
    evp_pkey_st* NativePrivateKey() const noexcept { return privateKey_; }

private:
    SecIdentity(std::shared_ptr<SecCertificate> certificate, evp_pkey_st* privateKey);  // takes the key

    std::shared_ptr<SecCertificate> certificate_;
    evp_pkey_st* privateKey_;
};

}  // namespace Platform::Security

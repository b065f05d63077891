#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::Security {
class SecCertificate;
class SecIdentity;
class SecTrust;
}  // namespace Platform::Security

namespace Platform::Foundation {

enum NSURLCredentialPersistence : unsigned long {
    NSURLCredentialPersistenceNone = 0,
    NSURLCredentialPersistenceForSession = 1,
    NSURLCredentialPersistencePermanent = 2,
    NSURLCredentialPersistenceSynchronizable = 3,
};

// An answer to an authentication challenge: a user name and password, a client identity
// with its certificates, or a server trust to accept. Immutable.
class NSURLCredential : public NSObject {
public:
    static std::shared_ptr<NSURLCredential> credentialWithUser(std::string user, std::string password,
                                                               NSURLCredentialPersistence persistence);
    static std::shared_ptr<NSURLCredential> credentialForTrust(std::shared_ptr<Security::SecTrust> trust);
    // certificates: the chain to send after the identity's own certificate (may be empty).
    static std::shared_ptr<NSURLCredential> credentialWithIdentity(
        std::shared_ptr<Security::SecIdentity> identity,
        std::vector<std::shared_ptr<Security::SecCertificate>> certificates, NSURLCredentialPersistence persistence);

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool hasPassword() const { return hasPassword_; }
    NSURLCredentialPersistence persistence() const { return persistence_; }
    const std::shared_ptr<Security::SecIdentity>& identity() const { return identity_; }
    const std::vector<std::shared_ptr<Security::SecCertificate>>& certificates() const { return certificates_; }
    const std::shared_ptr<Security::SecTrust>& trust() const { return trust_; }

    NSURLCredential() = default;

private:
    std::string user_;
    std::string password_;
    bool hasPassword_ = false;
    NSURLCredentialPersistence persistence_ = NSURLCredentialPersistenceNone;
    std::shared_ptr<Security::SecIdentity> identity_;
    std::vector<std::shared_ptr<Security::SecCertificate>> certificates_;
    std::shared_ptr<Security::SecTrust> trust_;
};

}  // namespace Platform::Foundation

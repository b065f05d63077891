/*
 * Builds the three kinds of credential the class holds, each by a factory that fills only the
 * fields of its kind and leaves the rest at their defaults. As a result, hasPassword is true only
 * for a user-and-password credential, and identity, certificates and trust stay empty in the
 * others.
 */
#include "platform/foundation/NSURLCredential.h"

namespace Platform::Foundation {

std::shared_ptr<NSURLCredential> NSURLCredential::credentialWithUser(std::string user, std::string password,
                                                                     NSURLCredentialPersistence persistence) {
    auto credential = std::make_shared<NSURLCredential>();
    credential->user_ = std::move(user);
    credential->password_ = std::move(password);
    // Set even when the password is empty, so a user credential with an empty password still
    // reports hasPassword.
    credential->hasPassword_ = true;
    credential->persistence_ = persistence;
    return credential;
}

std::shared_ptr<NSURLCredential> NSURLCredential::credentialForTrust(std::shared_ptr<Security::SecTrust> trust) {
    auto credential = std::make_shared<NSURLCredential>();
    credential->trust_ = std::move(trust);
    // A trust credential takes no persistence argument: it is always kept for the session only.
    credential->persistence_ = NSURLCredentialPersistenceForSession;
    return credential;
}

std::shared_ptr<NSURLCredential> NSURLCredential::credentialWithIdentity(
    std::shared_ptr<Security::SecIdentity> identity, std::vector<std::shared_ptr<Security::SecCertificate>> certificates,
    NSURLCredentialPersistence persistence) {
    auto credential = std::make_shared<NSURLCredential>();
    credential->identity_ = std::move(identity);
    // May be empty, which means only the identity's own certificate is sent.
    credential->certificates_ = std::move(certificates);
    credential->persistence_ = persistence;
    return credential;
}

}  // namespace Platform::Foundation

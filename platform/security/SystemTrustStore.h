#pragma once

#include <openssl/types.h>

#include <memory>

namespace Platform::Security {

// The certificate authorities the system trusts: the CA bundle file and folder where OpenSSL
// finds them by default, or where SSL_CERT_FILE and SSL_CERT_DIR point.
class SystemTrustStore {
public:
    SystemTrustStore() = delete;

    // The store for the current values of those two variables. It is loaded once per pair of
    // values and kept; the result holds a reference of its own and is safe to verify with on
    // several threads at once.
    static std::shared_ptr<X509_STORE> Current();
};

}  // namespace Platform::Security

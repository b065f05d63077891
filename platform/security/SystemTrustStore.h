#pragma once

#include <openssl/types.h>

#include <memory>

namespace Platform::Security {

// The certificate authorities the system trusts: the CA bundle file and folder where OpenSSL
// finds them by default, or where SSL_CERT_FILE and SSL_CERT_DIR point. Read once per process
// and shared by every trust evaluation and TLS context of the process.
class SystemTrustStore {
public:
    SystemTrustStore() = delete;

    // The store for the current values of those two variables. It is loaded once per pair of
    // values and kept; the result holds a reference of its own and is safe to verify with on
    // several threads at once, through Verify.
    static std::shared_ptr<X509_STORE> Current();

    // X509_verify_cert of a context on a store of Current(). OpenSSL fills a certificate's caches
    // the first time a verification meets it, and a second verification meeting the same
    // certificate of the shared store at that moment can read them half-written: verifications
    // therefore take turns here. Each is a fraction of a handshake.
    static int Verify(X509_STORE_CTX* context);
};

}  // namespace Platform::Security

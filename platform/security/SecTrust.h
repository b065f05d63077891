#pragma once

#include <memory>
#include <string>
#include <vector>

struct stack_st_X509;  // OpenSSL's STACK_OF(X509)

namespace Platform::Security {

class SecCertificate;

// Why an evaluation did not trust a server.
enum class SecTrustFailure {
    None,
    UntrustedIssuer,  // the chain does not lead to a certificate authority of the system
    Expired,
    NotYetValid,
    HostNameMismatch,
    Other,  // a broken signature, a certificate not meant for servers...
};

// The outcome of one evaluation.
struct SecTrustResult {
    bool Trusted = false;
    SecTrustFailure Failure = SecTrustFailure::None;
    // For people: which certificate failed and why; "" when trusted.
    std::string Error;
};

// A server's certificate chain and the host name it was reached under, to be evaluated the way
// the platform evaluates TLS servers. Immutable; share it freely between threads.
class SecTrust {
public:
    // The server's certificates, its own first. An empty host name evaluates the chain alone.
    // ArgumentException for an empty chain or a missing certificate in it.
    static std::shared_ptr<SecTrust> CreateWithCertificates(std::vector<std::shared_ptr<SecCertificate>> chain,
                                                            std::string hostName);
    // From the chain a TLS handshake received, the server's own certificate first (what
    // SSL_get_peer_cert_chain answers on a client); every certificate is shared, the stack is
    // not taken. ArgumentException for a null or empty stack.
    static std::shared_ptr<SecTrust> CreateWithNativeChain(stack_st_X509* chain, std::string hostName);

    ~SecTrust();
    SecTrust(const SecTrust&) = delete;
    SecTrust& operator=(const SecTrust&) = delete;

    // The certificates as the server sent them, its own first.
    const std::vector<std::shared_ptr<SecCertificate>>& CertificateChain() const { return chain_; }
    const std::string& HostName() const { return hostName_; }

    // Evaluates the chain against the system trust store (see SystemTrustStore), for a TLS
    // server, with the host-name check (DNS names with wildcards in the leftmost label only, or
    // an IP address). Each call evaluates afresh, at the current time.
    SecTrustResult EvaluateWithError() const;

    // For platform code: the chain as an OpenSSL stack, owned by this object.
    stack_st_X509* NativeChain() const noexcept { return nativeChain_; }

private:
    SecTrust(std::vector<std::shared_ptr<SecCertificate>> chain, std::string hostName);

    std::vector<std::shared_ptr<SecCertificate>> chain_;
    std::string hostName_;
    stack_st_X509* nativeChain_;
};

}  // namespace Platform::Security

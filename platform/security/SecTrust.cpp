/*
 * Evaluates a server's certificate chain with OpenSSL against the shared system trust store. The
 * constructor mirrors the chain into an OpenSSL stack that holds its own reference to each
 * certificate, and the destructor releases them. EvaluateWithError builds a fresh verification
 * context on every call, sets the TLS-server purpose and the host or IP check, and runs it through
 * SystemTrustStore::Verify. It then turns OpenSSL's error code into a SecTrustFailure and a
 * message naming the certificate that failed.
 */
#include "platform/security/SecTrust.h"

#include "platform/runtime/Exception.h"
#include "platform/security/OpenSsl.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecurityException.h"
#include "platform/security/SystemTrustStore.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace Platform::Security {

namespace {

// "[::1]" and "host." name the same server as "::1" and "host".
std::string BareHost(std::string host) {
    // Only a fully bracketed host loses its brackets, and only one trailing dot goes: "[::1]"
    // gives "::1", "host." gives "host", and "[" stays as it is.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool IsIpAddress(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Every way a chain can fail to reach a trusted certificate, self-signed ones included, counts as
// UntrustedIssuer; codes not listed here fall into Other.
SecTrustFailure FailureOf(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return SecTrustFailure::UntrustedIssuer;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return SecTrustFailure::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return SecTrustFailure::NotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return SecTrustFailure::HostNameMismatch;
        default:
            return SecTrustFailure::Other;
    }
}

// For example, an expired certificate with subject S gives "\"S\" certificate has expired"; only
// the untrusted and other cases add OpenSSL's own text for the code.
std::string ErrorText(SecTrustFailure failure, const std::string& subject, const std::string& host, int error) {
    std::string quoted = "\"" + subject + "\" certificate ";
    switch (failure) {
        case SecTrustFailure::UntrustedIssuer:
            return quoted + "is not trusted (" + X509_verify_cert_error_string(error) + ")";
        case SecTrustFailure::Expired:
            return quoted + "has expired";
        case SecTrustFailure::NotYetValid:
            return quoted + "is not yet valid";
        case SecTrustFailure::HostNameMismatch:
            return quoted + "does not match the host name \"" + host + "\"";
        default:
            return quoted + "failed evaluation (" + X509_verify_cert_error_string(error) + ")";
    }
}

}  // namespace

SecTrust::SecTrust(std::vector<std::shared_ptr<SecCertificate>> chain, std::string hostName)
    : chain_(std::move(chain)), hostName_(std::move(hostName)), nativeChain_(sk_X509_new_null()) {
    if (!nativeChain_) throw SecurityException(errSecParam, "Out of memory for a certificate chain.");
    for (const auto& certificate : chain_) {
        X509* shared = OpenSsl::Share(certificate->Native()).release();
        // The destructor does not run when a constructor throws, so the certificate that did not
        // go in and the stack with those already pushed are freed here.
        if (!sk_X509_push(nativeChain_, shared)) {
            X509_free(shared);
            sk_X509_pop_free(nativeChain_, X509_free);
            throw SecurityException(errSecParam, "Out of memory for a certificate chain.");
        }
    }
}

SecTrust::~SecTrust() { sk_X509_pop_free(nativeChain_, X509_free); }

std::shared_ptr<SecTrust> SecTrust::CreateWithCertificates(std::vector<std::shared_ptr<SecCertificate>> chain,
                                                           std::string hostName) {
    // Checked here because the constructor and EvaluateWithError use chain_.front() and
    // dereference every element.
    if (chain.empty()) throw Runtime::ArgumentException("The chain holds no certificate.", "chain");
    for (const auto& certificate : chain)
        if (!certificate) throw Runtime::ArgumentException("The chain holds a missing certificate.", "chain");
    return std::shared_ptr<SecTrust>(new SecTrust(std::move(chain), std::move(hostName)));
}

std::shared_ptr<SecTrust> SecTrust::CreateWithNativeChain(STACK_OF(X509)* chain, std::string hostName) {
    if (!chain || sk_X509_num(chain) == 0) throw Runtime::ArgumentException("The chain holds no certificate.", "chain");
    std::vector<std::shared_ptr<SecCertificate>> certificates;
    for (int i = 0; i < sk_X509_num(chain); ++i)
        certificates.push_back(SecCertificate::CreateWithNative(sk_X509_value(chain, i)));
    return CreateWithCertificates(std::move(certificates), std::move(hostName));
}

SecTrustResult SecTrust::EvaluateWithError() const {
    // Fetched on each call, so a change of SSL_CERT_FILE or SSL_CERT_DIR reaches the next
    // evaluation.
    std::shared_ptr<X509_STORE> store = SystemTrustStore::Current();
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // The first certificate is the one verified; the whole stack, leaf included, is offered as
    // untrusted intermediates.
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), chain_.front()->Native(), nativeChain_) != 1)
        throw SecurityException(errSecParam, "A trust evaluation cannot start: " + OpenSsl::TakeErrors());
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    std::string host = BareHost(hostName_);
    if (!host.empty()) {
        if (IsIpAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
        } else {
            // Wildcards must fill a whole label: "*.example.com" can match, "w*.example.com"
            // cannot.
            X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size());
        }
    }
    int verified = SystemTrustStore::Verify(context.get());
    // The outcome is read from the context, not from the error queue, which is emptied so its
    // entries do not surface in a later, unrelated message.
    OpenSsl::TakeErrors();
    if (verified == 1) return SecTrustResult{true, SecTrustFailure::None, {}};

    int error = X509_STORE_CTX_get_error(context.get());
    X509* failing = X509_STORE_CTX_get_current_cert(context.get());
    SecTrustFailure failure = FailureOf(error);
    // The context may name no current certificate; the message then names the server's own.
    std::string subject = OpenSsl::SubjectSummary(failing ? failing : chain_.front()->Native());
    return SecTrustResult{false, failure, ErrorText(failure, subject, host, error)};
}

}  // namespace Platform::Security

#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform::Security {

// Owning handles and the few conversions that every certificate type of this folder shares.
// Platform code only: the public headers forward-declare the OpenSSL types they hand out.
class OpenSsl {
public:
    OpenSsl() = delete;

    struct Free {
        void operator()(X509* certificate) const;
        void operator()(EVP_PKEY* key) const;
        void operator()(STACK_OF(X509)* certificates) const;  // and every certificate in it
        void operator()(PKCS12* file) const;
    };
    using X509Ptr = std::unique_ptr<X509, Free>;
    using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
    using ChainPtr = std::unique_ptr<STACK_OF(X509), Free>;
    using Pkcs12Ptr = std::unique_ptr<PKCS12, Free>;

    // Null unless the bytes are exactly one DER-encoded certificate (trailing bytes refused).
    static X509Ptr CertificateFromDer(std::span<const std::uint8_t> der);
    static std::vector<std::uint8_t> CertificateToDer(X509* certificate);
    // A new reference to the same certificate or key.
    static X509Ptr Share(X509* certificate);
    static KeyPtr Share(EVP_PKEY* key);

    // A name as "CN=leaf, O=Maker, C=GB": most specific part first, joined by ", ".
    static std::string NameText(const X509_NAME* name);
    // An object identifier in dotted form ("2.5.29.37"); "" when it has none.
    static std::string DottedOid(const ASN1_OBJECT* object);
    // The common name; else the first DNS name; else the whole subject text.
    static std::string SubjectSummary(X509* certificate);

    // The reasons queued by the failed OpenSSL calls of this thread, joined by "; ", and the
    // queue cleared. "" when nothing was queued.
    static std::string TakeErrors();
};

}  // namespace Platform::Security

#pragma once

// OpenSSL handles and conversions shared by the code-signing sources of this folder. Private to
// them: no public header includes this one.

#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform::Security {

class CodeSigningOpenSsl {
public:
    CodeSigningOpenSsl() = delete;

    struct Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
        void operator()(STACK_OF(X509)* certificates) const { sk_X509_pop_free(certificates, X509_free); }
        void operator()(CMS_ContentInfo* signature) const { CMS_ContentInfo_free(signature); }
        void operator()(BIO* bio) const { BIO_free(bio); }
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
        void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
    };
    using X509Ptr = std::unique_ptr<X509, Free>;
    using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
    using CertificatesPtr = std::unique_ptr<STACK_OF(X509), Free>;
    using CmsPtr = std::unique_ptr<CMS_ContentInfo, Free>;
    using BioPtr = std::unique_ptr<BIO, Free>;
    using StorePtr = std::unique_ptr<X509_STORE, Free>;
    using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Free>;

    // A read-only memory BIO over the bytes, which must outlive it.
    static BioPtr ReadBio(std::span<const std::uint8_t> bytes);

    // Every certificate of PEM text, in order; none when the text holds none.
    static std::vector<X509Ptr> PemCertificates(std::span<const std::uint8_t> pem);
    // The first certificate of PEM text, or the certificate that DER bytes are exactly; null when
    // the bytes are neither.
    static X509Ptr Certificate(std::span<const std::uint8_t> pemOrDer);
    static std::vector<std::uint8_t> Der(X509* certificate);

    // The reasons queued by the failed OpenSSL calls of this thread, joined by "; ", and the
    // queue cleared. "" when nothing was queued.
    static std::string TakeErrors();
};

}  // namespace Platform::Security

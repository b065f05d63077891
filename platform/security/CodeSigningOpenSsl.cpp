#include "platform/security/CodeSigningOpenSsl.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <limits>

namespace Platform::Security {

CodeSigningOpenSsl::BioPtr CodeSigningOpenSsl::ReadBio(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    // OpenSSL refuses a null buffer even when it is empty.
    static const std::uint8_t nothing = 0;
    return BioPtr(BIO_new_mem_buf(bytes.empty() ? &nothing : bytes.data(), static_cast<int>(bytes.size())));
}

std::vector<CodeSigningOpenSsl::X509Ptr> CodeSigningOpenSsl::PemCertificates(std::span<const std::uint8_t> pem) {
    std::vector<X509Ptr> certificates;
    BioPtr bio = ReadBio(pem);
    if (!bio) return certificates;
    // Each read skips the blocks of other kinds (keys) before the next certificate.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(certificate);
    ERR_clear_error();  // the end of the text is queued as an error
    return certificates;
}

CodeSigningOpenSsl::X509Ptr CodeSigningOpenSsl::Certificate(std::span<const std::uint8_t> pemOrDer) {
    std::vector<X509Ptr> fromPem = PemCertificates(pemOrDer);
    if (!fromPem.empty()) return std::move(fromPem.front());
    const unsigned char* cursor = pemOrDer.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(pemOrDer.size())));
    ERR_clear_error();
    // Trailing bytes would mean the data is something else that starts like a certificate.
    if (!certificate || cursor != pemOrDer.data() + pemOrDer.size()) return nullptr;
    return certificate;
}

std::vector<std::uint8_t> CodeSigningOpenSsl::Der(X509* certificate) {
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    std::vector<std::uint8_t> der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(certificate, &cursor);
    return der;
}

std::string CodeSigningOpenSsl::TakeErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        if (!text.empty()) text += "; ";
        text += reason;
    }
    return text;
}

}  // namespace Platform::Security

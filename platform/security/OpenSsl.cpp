/*
 * Implements the shared OpenSSL helpers: deleters that release owning handles, DER conversion of
 * certificates, reference sharing, and text forms of names and object identifiers. SubjectSummary
 * builds on NameText for its last fallback. CertificateFromDer and SubjectSummary clear the
 * thread's error queue after their failed calls, so a later TakeErrors reports only errors of its
 * own call. The functions keep no state of their own.
 */
#include "platform/security/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace Platform::Security {

void OpenSsl::Free::operator()(X509* certificate) const { X509_free(certificate); }
void OpenSsl::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
// Pops and frees every certificate in the stack before the stack itself, so a ChainPtr owns its
// members as well.
void OpenSsl::Free::operator()(STACK_OF(X509)* certificates) const { sk_X509_pop_free(certificates, X509_free); }
void OpenSsl::Free::operator()(PKCS12* file) const { PKCS12_free(file); }

OpenSsl::X509Ptr OpenSsl::CertificateFromDer(std::span<const std::uint8_t> der) {
    // An empty span is refused before d2i_X509, so its data pointer is never parsed.
    if (der.empty()) return nullptr;
    const unsigned char* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // Bytes left after a complete certificate count as failure: a certificate followed by a second
    // one is refused rather than cut to the first.
    if (!certificate || cursor != der.data() + der.size()) {
        ERR_clear_error();
        return nullptr;
    }
    return certificate;
}

std::vector<std::uint8_t> OpenSsl::CertificateToDer(X509* certificate) {
    // The first i2d_X509 call, with no output, only measures; the second writes into the sized
    // buffer and advances cursor past the written bytes.
    int size = i2d_X509(certificate, nullptr);
    // A certificate that cannot be encoded yields an empty vector rather than an error.
    if (size <= 0) return {};
    std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
    unsigned char* cursor = der.data();
    i2d_X509(certificate, &cursor);
    return der;
}

OpenSsl::X509Ptr OpenSsl::Share(X509* certificate) {
    // The count is raised before wrapping, so the returned pointer and the caller each release
    // their own reference; a null certificate gives a null pointer.
    if (certificate) X509_up_ref(certificate);
    return X509Ptr(certificate);
}

OpenSsl::KeyPtr OpenSsl::Share(EVP_PKEY* key) {
    if (key) EVP_PKEY_up_ref(key);
    return KeyPtr(key);
}

std::string OpenSsl::NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // RFC 2253 escaping, minus the escaping of bytes above 0x7F so UTF-8 stays readable;
    // XN_FLAG_DN_REV puts the most specific part first and XN_FLAG_FN_SN uses short field names
    // such as CN.
    constexpr unsigned long kFlags = ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    X509_NAME_print_ex(bio.get(), name, 0, kFlags | XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN);
    char* data = nullptr;
    // The bytes stay owned by the BIO; they are copied into the string before the BIO is freed at
    // scope exit.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string OpenSsl::DottedOid(const ASN1_OBJECT* object) {
    // With no buffer, OBJ_obj2txt returns the length the text needs without its terminator; the
    // last argument 1 forces the numeric dotted form.
    int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0) return {};
    std::string dotted(static_cast<std::size_t>(length), '\0');
    // The size passed is length + 1 because OBJ_obj2txt also writes a terminating zero after the
    // text.
    OBJ_obj2txt(dotted.data(), length + 1, object, 1);
    return dotted;
}

std::string OpenSsl::SubjectSummary(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Only the first common-name entry is used; -1 starts the search at the beginning.
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        // The converted text is allocated by OpenSSL and freed after copying; a negative length
        // means conversion failed, and the code falls through to the DNS names.
        int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length >= 0) {
            std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
            return text;
        }
    }
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    std::string dnsName;
    // The loop stops at the first DNS entry; other kinds of general name are skipped.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && dnsName.empty(); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS)
            dnsName.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                           static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
    }
    GENERAL_NAMES_free(names);
    // Clears errors from a missing or malformed extension so a later TakeErrors does not report
    // them.
    ERR_clear_error();
    return dnsName.empty() ? NameText(subject) : dnsName;
}

std::string OpenSsl::TakeErrors() {
    std::string text;
    // ERR_get_error answers 0 once the queue is empty, which ends the loop; each reason is cut to
    // the 256-byte buffer.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

}  // namespace Platform::Security

/*
 * Creates and verifies detached CMS signatures over a resource seal with OpenSSL. Create picks,
 * from a PEM identity, the certificate that matches its private key and signs with SHA-256, adding
 * the identity's other certificates. Verify checks the structure, signer count, digest strength
 * and the match with the content, then keeps the CMS and its signing certificate in a
 * CodeSignature. CheckChainsTo and SignerOrganizationalUnits judge that kept certificate
 * afterwards. Verification failures raise errSecCSSignatureFailed, requirement failures raise
 * errSecCSReqFailed, and signing problems raise InvalidDataException.
 */
#include "platform/security/CodeSignature.h"

#include "platform/runtime/Exception.h"
#include "platform/security/CodeSignatureException.h"
#include "platform/security/CodeSigningOpenSsl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <span>

namespace Platform::Security {

namespace {

using OpenSsl = CodeSigningOpenSsl;

// The span borrows text's bytes and is valid only while text lives.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The OpenSSL error queue is cleared so reasons left from this failure do not appear in a later
// CannotSign message.
[[noreturn]] void SignatureFailed(const std::string& message) {
    ERR_clear_error();
    throw CodeSignatureException(errSecCSSignatureFailed, message);
}

[[noreturn]] void RequirementFailed(const std::string& message) {
    ERR_clear_error();
    throw CodeSignatureException(errSecCSReqFailed, message);
}

[[noreturn]] void CannotSign(const std::string& message) {
    // Queued OpenSSL reasons, when there are any, are appended in parentheses.
    std::string reasons = OpenSsl::TakeErrors();
    throw Runtime::InvalidDataException(reasons.empty() ? message : message + " (" + reasons + ")");
}

// Weaker digests could let another seal pass for the signed one.
bool IsStrongDigest(CMS_SignerInfo* signer) {
    // Every get0 call here borrows from signer, so nothing is freed.
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
    const int nid = OBJ_obj2nid(algorithm);
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

}  // namespace

void CodeSignature::Free::operator()(CMS_ContentInfo_st* signature) const { CMS_ContentInfo_free(signature); }
void CodeSignature::Free::operator()(x509_st* certificate) const { X509_free(certificate); }

CodeSignature::CodeSignature(std::unique_ptr<CMS_ContentInfo_st, Free> signature, std::unique_ptr<x509_st, Free> signer)
    : signature_(std::move(signature)), signer_(std::move(signer)) {}
CodeSignature::CodeSignature(CodeSignature&&) noexcept = default;
CodeSignature& CodeSignature::operator=(CodeSignature&&) noexcept = default;
CodeSignature::~CodeSignature() = default;

std::vector<std::uint8_t> CodeSignature::Create(const std::vector<std::uint8_t>& content,
                                                const std::string& identityPem) {
    // The same PEM text is read twice: once for all certificates, once for the first private key.
    std::vector<OpenSsl::X509Ptr> certificates = OpenSsl::PemCertificates(Bytes(identityPem));
    OpenSsl::BioPtr keyText = OpenSsl::ReadBio(Bytes(identityPem));
    OpenSsl::KeyPtr key(keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr) : nullptr);
    // Searching PEM text that also holds certificates can leave errors queued. They are dropped so
    // they do not show up in a later CannotSign message.
    ERR_clear_error();
    if (!key) throw Runtime::InvalidDataException("The signing identity holds no private key.");
    auto signer = certificates.begin();
    while (signer != certificates.end() && X509_check_private_key(signer->get(), key.get()) != 1) ++signer;
    ERR_clear_error();
    if (signer == certificates.end())
        throw Runtime::InvalidDataException("The signing identity holds no certificate for its private key.");

    OpenSsl::BioPtr data = OpenSsl::ReadBio(content);
    const unsigned flags = CMS_DETACHED | CMS_BINARY;
    // CMS_PARTIAL yields an unfinished structure, so a signer and certificates can be added before
    // CMS_final.
    OpenSsl::CmsPtr signature(data ? CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL) : nullptr);
    if (!signature || !CMS_add1_signer(signature.get(), signer->get(), key.get(), EVP_sha256(), flags))
        CannotSign("The content cannot be signed.");
    for (const auto& certificate : certificates) {
        // The signer's own certificate was already added by CMS_add1_signer, so it is skipped
        // here. The comparison is between pointers.
        if (certificate != *signer && CMS_add1_cert(signature.get(), certificate.get()) != 1)
            CannotSign("The signing identity's chain cannot be added.");
    }
    // CMS_DETACHED keeps the content out of the signature, which Verify requires.
    if (CMS_final(signature.get(), data.get(), nullptr, flags) != 1) CannotSign("The content cannot be signed.");

    // Encoding takes two passes: the first call measures the length, and the second writes through
    // cursor.
    const int length = i2d_CMS_ContentInfo(signature.get(), nullptr);
    if (length <= 0) CannotSign("The signature cannot be encoded.");
    std::vector<std::uint8_t> der(static_cast<size_t>(length));
    unsigned char* cursor = der.data();
    i2d_CMS_ContentInfo(signature.get(), &cursor);
    return der;
}

CodeSignature CodeSignature::Verify(const std::vector<std::uint8_t>& der, const std::vector<std::uint8_t>& content) {
    const unsigned char* cursor = der.data();
    std::unique_ptr<CMS_ContentInfo_st, Free> signature(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    // The cursor check rejects trailing bytes, so valid DER followed by one extra byte fails.
    if (!signature || cursor != der.data() + der.size() ||
        OBJ_obj2nid(CMS_get0_type(signature.get())) != NID_pkcs7_signed)
        SignatureFailed("the signature is no CMS signature");
    if (CMS_is_detached(signature.get()) != 1) SignatureFailed("the signature carries content of its own");
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(signature.get());
    // With exactly one SignerInfo, the single certificate taken below is that signer's.
    if (sk_CMS_SignerInfo_num(signers) != 1) SignatureFailed("the signature does not have exactly one signer");
    if (!IsStrongDigest(sk_CMS_SignerInfo_value(signers, 0)))
        SignatureFailed("the signature uses a digest weaker than SHA-256");

    // Only the match of signature and content here; the chain is for the requirement to judge.
    OpenSsl::BioPtr data = OpenSsl::ReadBio(content);
    // CMS_BINARY compares the content byte for byte, as Create signed it, with no newline
    // translation.
    if (!data || CMS_verify(signature.get(), nullptr, nullptr, data.get(), nullptr,
                            CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        SignatureFailed("the signature does not match the resource seal");

    // The returned stack must be freed, but its certificates are not its own, so one reference is
    // taken before sk_X509_free.
    STACK_OF(X509)* found = CMS_get0_signers(signature.get());
    X509* certificate = found != nullptr && sk_X509_num(found) == 1 ? sk_X509_value(found, 0) : nullptr;
    if (certificate != nullptr) X509_up_ref(certificate);
    sk_X509_free(found);
    if (certificate == nullptr) SignatureFailed("the signature does not carry its signing certificate");
    return CodeSignature(std::move(signature), std::unique_ptr<x509_st, Free>(certificate));
}

// Builds a chain from the kept signer certificate, using certificates carried in the signature as
// intermediates and anchorDer as the only trusted one. It then requires code-signing and
// digital-signature usage.
void CodeSignature::CheckChainsTo(const std::vector<std::uint8_t>& anchorDer) const {
    OpenSsl::X509Ptr anchor = OpenSsl::Certificate(anchorDer);
    if (!anchor) RequirementFailed("the required anchor is no certificate");
    OpenSsl::StorePtr trusted(X509_STORE_new());
    // CMS_get1_certs returns a new stack, which CertificatesPtr owns.
    OpenSsl::CertificatesPtr carried(CMS_get1_certs(signature_.get()));
    OpenSsl::StoreContextPtr context(X509_STORE_CTX_new());
    if (!trusted || !context || X509_STORE_add_cert(trusted.get(), anchor.get()) != 1 ||
        X509_STORE_CTX_init(context.get(), trusted.get(), signer_.get(), carried.get()) != 1)
        RequirementFailed("the signing certificate's chain cannot be built");
    // The anchor may be an intermediate of the maker's: whatever is in the store ends the chain.
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context.get()), X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_verify_cert(context.get()) != 1) {
        RequirementFailed(std::string("the signing certificate does not chain to the required anchor: ") +
                          X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
    }
    // Both are all ones when the certificate sets no limit.
    if ((X509_get_extended_key_usage(signer_.get()) & XKU_CODE_SIGN) == 0 ||
        (X509_get_key_usage(signer_.get()) & KU_DIGITAL_SIGNATURE) == 0)
        RequirementFailed("the signing certificate is not meant for signing code");
}

std::vector<std::string> CodeSignature::SignerOrganizationalUnits() const {
    std::vector<std::string> units;
    X509_NAME* subject = X509_get_subject_name(signer_.get());
    // Starting at -1 searches from the first entry; each call returns the next match after at, and
    // -1 ends the loop. "OU=A, OU=B" gives {"A", "B"} in subject order.
    for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, at)) >= 0;) {
        unsigned char* text = nullptr;
        const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        // A value that cannot be converted to UTF-8 is skipped.
        if (length < 0) continue;
        units.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
        OPENSSL_free(text);
    }
    // Clears errors that skipped conversions may have queued.
    ERR_clear_error();
    return units;
}

}  // namespace Platform::Security

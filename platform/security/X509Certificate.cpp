/*
 * Wraps a SecCertificate: both constructors leave a non-null one behind, by decoding bytes or by
 * rejecting null, so the accessors forward to it without checks.
 */
#include "platform/security/X509Certificate.h"

#include "platform/runtime/Exception.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecurityException.h"

namespace Platform::Security {

namespace {

std::shared_ptr<SecCertificate> Decoded(std::span<const std::uint8_t> rawData) {
    auto certificate = SecCertificate::CreateWithData(rawData);
    // CreateWithData gives null for bytes it cannot decode, and that becomes errSecDecode.
    if (!certificate) throw SecurityException(errSecDecode, "The data is not a DER-encoded X.509 certificate.");
    return certificate;
}

}  // namespace

X509Certificate::X509Certificate(std::span<const std::uint8_t> rawData) : certificate_(Decoded(rawData)) {}

X509Certificate::X509Certificate(std::shared_ptr<SecCertificate> certificate) : certificate_(std::move(certificate)) {
    if (!certificate_) throw Runtime::MissingArgumentException("certificate");
}

X509Certificate::~X509Certificate() = default;

std::string X509Certificate::Subject() const { return certificate_->Subject(); }

std::string X509Certificate::Issuer() const { return certificate_->Issuer(); }

std::vector<std::uint8_t> X509Certificate::GetRawCertData() const { return certificate_->CopyData(); }

}  // namespace Platform::Security

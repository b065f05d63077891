/*
 * Stores an extension's identifier, criticality flag and raw DER value, which subclasses decode
 * further.
 */
#include "platform/security/X509Extension.h"

namespace Platform::Security {

X509Extension::X509Extension(std::string oid, bool critical, std::vector<std::uint8_t> rawData)
    : oid_(std::move(oid)), critical_(critical), rawData_(std::move(rawData)) {}

X509Extension::~X509Extension() = default;

}  // namespace Platform::Security

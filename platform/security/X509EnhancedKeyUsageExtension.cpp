/*
 * Decodes an extended-key-usage extension's DER value with OpenSSL once, at construction, into
 * dotted purpose identifiers kept beside the raw bytes that the base class holds.
 */
#include "platform/security/X509EnhancedKeyUsageExtension.h"

#include "platform/security/OpenSsl.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace Platform::Security {

namespace {

std::vector<std::string> Decode(const std::vector<std::uint8_t>& rawData) {
    const unsigned char* cursor = rawData.data();
    EXTENDED_KEY_USAGE* usages = d2i_EXTENDED_KEY_USAGE(nullptr, &cursor, static_cast<long>(rawData.size()));
    std::vector<std::string> result;
    // Bytes left over after the parsed sequence also count as a failure. Clearing the OpenSSL
    // error queue keeps this failure out of later, unrelated OpenSSL calls on this thread.
    if (!usages || cursor != rawData.data() + rawData.size()) {
        EXTENDED_KEY_USAGE_free(usages);
        ERR_clear_error();
        return result;
    }
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
        std::string dotted = OpenSsl::DottedOid(sk_ASN1_OBJECT_value(usages, i));
        if (!dotted.empty()) result.push_back(std::move(dotted));
    }
    EXTENDED_KEY_USAGE_free(usages);
    return result;
}

}  // namespace

X509EnhancedKeyUsageExtension::X509EnhancedKeyUsageExtension(bool critical, std::vector<std::uint8_t> rawData)
    : X509Extension(ExtensionOid, critical, std::move(rawData)), usages_(Decode(RawData())) {}

}  // namespace Platform::Security

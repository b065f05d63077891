/*
 * Reads the key-usage bit string from the extension's DER value with OpenSSL at construction, and
 * folds its first two content bytes into X509KeyUsageFlags.
 */
#include "platform/security/X509KeyUsageExtension.h"

#include <openssl/asn1.h>
#include <openssl/err.h>

namespace Platform::Security {

namespace {

X509KeyUsageFlags Decode(const std::vector<std::uint8_t>& rawData) {
    const unsigned char* cursor = rawData.data();
    ASN1_BIT_STRING* bits = d2i_ASN1_BIT_STRING(nullptr, &cursor, static_cast<long>(rawData.size()));
    std::uint32_t flags = 0;
    // The bytes are used only when the value parsed to its last byte, and bytes past the second
    // are ignored. For example, a content byte 0xA0 gives DigitalSignature | KeyEncipherment, and
    // a second byte 0x80 adds 0x8000, DecipherOnly.
    if (bits && cursor == rawData.data() + rawData.size()) {
        int length = ASN1_STRING_length(bits);
        const unsigned char* bytes = ASN1_STRING_get0_data(bits);
        if (length > 0) flags |= bytes[0];
        if (length > 1) flags |= static_cast<std::uint32_t>(bytes[1]) << 8;
    }
    ASN1_BIT_STRING_free(bits);
    ERR_clear_error();
    return static_cast<X509KeyUsageFlags>(flags);
}

}  // namespace

X509KeyUsageExtension::X509KeyUsageExtension(bool critical, std::vector<std::uint8_t> rawData)
    : X509Extension(ExtensionOid, critical, std::move(rawData)), usages_(Decode(RawData())) {}

}  // namespace Platform::Security

/*
 * Computes SHA-256 through OpenSSL's EVP interface. Each public function builds one Sha256Context,
 * feeds it a byte range or a stream read to its end, and finalises it once into raw bytes or
 * upper-case hex. The context lives in a unique_ptr with EVP_MD_CTX_free as its deleter, so it is
 * released even when a call throws.
 */
#include "platform/runtime/Hashing.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Stream.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace Platform::Runtime {

namespace {

// One digest computation; the context is freed on every path.
class Sha256Context {
public:
    Sha256Context() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw Exception("Cannot set up SHA-256.");
    }

    void Update(const uint8_t* data, size_t size) {
        // A zero size skips OpenSSL, so Sha256Hex accepts a null pointer with size 0 and returns
        // the digest of no bytes.
        if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) throw Exception("SHA-256 failed.");
    }

    std::vector<uint8_t> Digest() {
        // Sized for the largest digest any EVP algorithm produces, then cut to the length OpenSSL
        // reports, which is 32 for SHA-256.
        std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) throw Exception("SHA-256 failed.");
        digest.resize(length);
        return digest;
    }

    std::string HexDigest() {
        static const char hex[] = "0123456789ABCDEF";
        std::string text;
        for (uint8_t byte : Digest()) {
            // The high nibble comes first: byte 0x3A gives "3A", so 32 bytes make 64 characters.
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
        return text;
    }

    void Update(Stream& stream) {
        std::vector<uint8_t> buffer(81920);
        for (;;) {
            int count = stream.Read(buffer.data(), static_cast<int>(buffer.size()));
            // A read of zero, or a negative count, ends the input.
            if (count <= 0) break;
            Update(buffer.data(), static_cast<size_t>(count));
        }
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

}  // namespace

std::string Sha256Hex(const uint8_t* data, size_t size) {
    if (data == nullptr && size > 0) throw MissingArgumentException("data");
    Sha256Context hash;
    hash.Update(data, size);
    return hash.HexDigest();
}

std::string Sha256Hex(Stream& stream) {
    Sha256Context hash;
    hash.Update(stream);
    return hash.HexDigest();
}

std::vector<uint8_t> Sha256(Stream& stream) {
    Sha256Context hash;
    hash.Update(stream);
    return hash.Digest();
}

}  // namespace Platform::Runtime

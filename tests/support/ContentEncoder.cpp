/*
 * Compresses a body into an HTTP content coding in one call. Encode maps the coding name to a zlib
 * deflate with gzip or zlib framing, to Brotli at default quality, or returns the data unchanged.
 * Each helper sizes its output from the library's worst-case bound, then trims it to the bytes
 * produced.
 */
#include "tests/support/ContentEncoder.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace Quillnote::Testing {

std::string ContentEncoder::Encode(const std::string& data, const std::string& coding) {
    if (coding.empty() || coding == "identity") return data;
    if (coding == "gzip") return Deflate(data, MAX_WBITS + 16);
    if (coding == "deflate") return Deflate(data, MAX_WBITS);
    if (coding == "br") return Brotli(data);
    throw std::invalid_argument("unsupported content coding " + coding);
}

std::string ContentEncoder::Deflate(const std::string& data, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound leaves room for the whole result, so one deflate call with Z_FINISH can end the
    // stream; total_out then trims the string to what was written.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::string ContentEncoder::Brotli(const std::string& data) {
    // size goes in as the buffer's capacity and comes back as the compressed length.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("BrotliEncoderCompress failed");
    }
    out.resize(size);
    return out;
}

} // namespace Quillnote::Testing

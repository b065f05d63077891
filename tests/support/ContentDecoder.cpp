/*
 * Reverses an HTTP Content-Encoding list on a body, using zlib for gzip and deflate and the Brotli
 * decoder for br. Decode turns the header into normalized coding names, then walks them from last
 * to first. For each name it passes the body through Inflate or Unbrotli, so the coding applied
 * last is undone first. Both helpers take the whole input at once and drain output through a 64
 * KiB stack buffer. They throw when the output passes MaxDecodedSize, or when the stream ends
 * early or is malformed.
 */
#include "tests/support/ContentDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Quillnote::Testing {
namespace {

// Splits on commas, drops whitespace wherever it appears and lowercases, so " GZip , ,br" gives
// {"gzip", "br"}; the appended comma flushes the last name, and empty entries are skipped.
std::vector<std::string> Codings(const std::string& header) {
    std::vector<std::string> codings;
    std::string current;
    for (char c : header + ",") {
        if (c == ',') {
            if (!current.empty()) codings.push_back(current);
            current.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return codings;
}

} // namespace

std::string ContentDecoder::Decode(const std::string& contentEncoding, std::string body) {
    auto codings = Codings(contentEncoding);
    // Reverse order: for "gzip, br" the br layer, applied last, is removed before the gzip one.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        if (*it == "gzip" || *it == "x-gzip") {
            // Adding 16 to the window bits makes zlib expect and check a gzip header and trailer
            // instead of the zlib wrapper.
            body = Inflate(body, 16 + MAX_WBITS);
        } else if (*it == "deflate") {
            // The zlib wrapper is what the coding means; some clients send raw deflate.
            try {
                body = Inflate(body, MAX_WBITS);
            } catch (const std::runtime_error&) {
                // Negative window bits make zlib read a bare deflate stream with no wrapper and no
                // checksum.
                body = Inflate(body, -MAX_WBITS);
            }
        } else if (*it == "br") {
            body = Unbrotli(body);
        } else if (*it != "identity") {
            // An empty header yields no codings and returns the body untouched; any name other
            // than those above ends here, "identity" alone being passed over.
            throw std::domain_error("unsupported content coding " + *it);
        }
    }
    return body;
}

std::string ContentDecoder::Inflate(const std::string& data, int windowBits) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    std::unique_ptr<z_stream, int (*)(z_streamp)> guard(&stream, inflateEnd);

    std::string out;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            throw std::runtime_error(std::string("corrupt compressed body: ") + (stream.msg ? stream.msg : "inflate failed"));
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Checked after each buffer is appended, so the output can pass the limit by at most one
        // 64 KiB buffer before the throw.
        if (out.size() > MaxDecodedSize) throw std::runtime_error("decoded body too large");
        // Z_OK with all input consumed and room still left in the buffer means inflate wants bytes
        // the body does not have, for example a gzip body cut before its trailer; this is reported
        // as truncated before looping again.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            throw std::runtime_error("truncated compressed body");
        }
    }
    return out;
}

std::string ContentDecoder::Unbrotli(const std::string& data) {
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) throw std::runtime_error("brotli decoder unavailable");

    std::string out;
    char buffer[64 * 1024];
    const auto* next_in = reinterpret_cast<const uint8_t*>(data.data());
    size_t available_in = data.size();
    for (;;) {
        auto* next_out = reinterpret_cast<uint8_t*>(buffer);
        size_t available_out = sizeof buffer;
        auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                    &available_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
        if (out.size() > MaxDecodedSize) throw std::runtime_error("decoded body too large");
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        // The buffer filled up: loop to drain more output into it, while the input pointers carry
        // over between calls.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // All input was handed over at once, so a request for more means the body stops
        // mid-stream.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) throw std::runtime_error("truncated brotli body");
        throw std::runtime_error(std::string("corrupt brotli body: ") +
                                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
}

} // namespace Quillnote::Testing

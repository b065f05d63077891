#pragma once

#include <string>

namespace Quillnote::Testing {

// Encodes a body in an HTTP content coding, for tests that send or answer encoded bodies;
// the counterpart of ContentDecoder.
class ContentEncoder {
public:
    // "gzip" (RFC 1952), "deflate" (the zlib format, as HTTP means it), "br", or "" and
    // "identity" for the data as it is. Another coding raises std::invalid_argument; a
    // failing library std::runtime_error.
    static std::string Encode(const std::string& data, const std::string& coding);

private:
    static std::string Deflate(const std::string& data, int windowBits);
    static std::string Brotli(const std::string& data);
};

} // namespace Quillnote::Testing

#pragma once

#include <cstddef>
#include <string>

namespace Quillnote::Testing {

// Undoes a request's Content-Encoding ("gzip", "deflate", "br", "identity", or a list of
// them, applied in order and so undone in reverse). An unknown coding raises
// std::domain_error; corrupt or oversized data raises std::runtime_error.
class ContentDecoder {
public:
    static constexpr std::size_t MaxDecodedSize = 256u << 20;

    static std::string Decode(const std::string& contentEncoding, std::string body);

private:
    static std::string Inflate(const std::string& data, int windowBits);
    static std::string Unbrotli(const std::string& data);
};

} // namespace Quillnote::Testing

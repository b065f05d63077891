#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Runtime {

class Stream;

// SHA-256 as 64 upper-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
// Of what remains of the stream, read to its end.
std::string Sha256Hex(Stream& stream);
// The same digest as its 32 bytes.
std::vector<uint8_t> Sha256(Stream& stream);

}  // namespace Platform::Runtime

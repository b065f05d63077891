/*
 * Checks that Sha256Hex gives the same uppercase hex digest for a byte buffer and for a
 * MemoryStream holding the same bytes. It also checks that a stream is hashed only from its
 * current position to its end.
 */
#include "platform/runtime/Hashing.h"

#include "platform/runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Platform::Runtime;

namespace {

// Treats the string's characters as raw bytes, so the empty string hashes a zero-length buffer.
std::string Sha256Of(const std::string& text) {
    return Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(HashingTests, KnownVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {std::string(1'000'000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
    };
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(Sha256Of(input), digest) << input.size() << " bytes";
        // Copies each input into a stream, so the stream overload must match the buffer overload
        // for every case, the empty one included.
        MemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
        EXPECT_EQ(Sha256Hex(stream), digest) << input.size() << " bytes from a stream";
    }
}

TEST(HashingTests, StreamIsHashedFromItsPosition) {
    std::string text = "xxabc";
    MemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
    // Skipping the two leading bytes leaves only the last three to hash, so the digest must equal
    // that of the three-character text.
    stream.SetPosition(2);
    EXPECT_EQ(Sha256Hex(stream), Sha256Of("abc"));
}

}  // namespace

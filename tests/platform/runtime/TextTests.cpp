/*
 * Table test of Text::TryParseLength: only plain decimal digits, optionally with white space
 * around them, and up to INT64_MAX are accepted; signs, inner spaces, hex, blank text and overflow
 * all give nullopt.
 */
#include "platform/runtime/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Platform::Runtime::Text;

namespace {

TEST(TextTests, ALengthIsDigitsAloneWithWhiteSpaceAround) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> length;
    };
    std::vector<Case> cases = {
        {"0", 0},
        {"1000", 1000},
        {" 1000\t", 1000},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},  // out of range
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"+1", std::nullopt},
        {"12 34", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
    };
    // Each failure prints its input in quotes, so blank and white-space cases can be told apart.
    for (const auto& c : cases) EXPECT_EQ(Text::TryParseLength(c.text), c.length) << "\"" << c.text << "\"";
}

}  // namespace

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Runtime {

// Small text operations that compare or read ASCII the same way everywhere.
class Text {
public:
    Text() = delete;

    // Without white space at either end.
    static std::string_view Trim(std::string_view text);

    // Comparisons that ignore the case of ASCII letters only (ordinal otherwise).
    static bool EqualsIgnoringCase(std::string_view a, std::string_view b);
    static bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
    static bool ContainsIgnoringCase(std::string_view text, std::string_view part);
    // ASCII letters lowered, every other byte as it is.
    static std::string ToLower(std::string_view text);

    // The first `count` characters (UTF-8 code points) of the text, never splitting one; the
    // whole text when it is not longer.
    static std::string_view Left(std::string_view text, std::size_t count);

    // A decimal 32-bit integer with white space around it and one leading sign allowed;
    // nullopt for anything else, an out-of-range number included.
    static std::optional<std::int32_t> TryParseInt32(std::string_view text);
    // A length in bytes, as Content-Length gives it: decimal digits only, with white space around
    // them allowed; nullopt for anything else, a sign (even "-0") or an out-of-range number included.
    static std::optional<std::int64_t> TryParseLength(std::string_view text);
};

}  // namespace Platform::Runtime

/*
 * Provides ASCII-only checks for HTTP text: the token test for names, upper-casing of methods and
 * the line-break test for values.
 */
#include "platform/http/HttpRules.h"

#include <algorithm>

namespace Platform::Http {

namespace {
bool IsTokenChar(unsigned char c) {
    // Controls, space, DEL and every byte above 127 are excluded, so "GET" is a token but "GE T"
    // and "a/b" are not.
    if (c <= 32 || c >= 127) return false;
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={}";
    return separators.find(static_cast<char>(c)) == std::string_view::npos;
}

// Only a to z change, whatever the locale; every other byte passes through unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool HttpRules::IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

std::string HttpRules::ToUpper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper;
}

// The explicit length 3 keeps the NUL in the set; a plain literal would stop before it.
bool HttpRules::ContainsNewLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace Platform::Http

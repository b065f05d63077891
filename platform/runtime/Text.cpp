/*
 * Implements the Text helpers with byte-wise rules. Case folding touches only A-Z, white space is
 * space plus the bytes tab through carriage return, and Left counts UTF-8 lead bytes. The parsers
 * trim first, then let std::from_chars read the rest, and accept the value only when every
 * remaining byte was consumed.
 */
#include "platform/runtime/Text.h"

#include <algorithm>
#include <charconv>

namespace Platform::Runtime {

namespace {

// Locale-free on purpose: only A-Z fold, whatever the user's language.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetter(char a, char b) { return FoldAscii(a) == FoldAscii(b); }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view Text::Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool Text::EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal with three iterators reads as many bytes of
    // b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

std::string Text::ToLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = FoldAscii(c);
    return lower;
}

bool Text::StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool Text::ContainsIgnoringCase(std::string_view text, std::string_view part) {
    // An empty part is found at the start of any non-empty text, but in empty text the search
    // returns end, so the result is false.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), SameLetter) != text.end();
}

std::optional<std::int32_t> Text::TryParseInt32(std::string_view text) {
    text = Trim(text);
    // One sign at most: with its "+" gone, "+-1" would read as -1.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    // from_chars takes no '+', which is why it was stripped above, and reports result_out_of_range
    // for "2147483648".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> Text::TryParseLength(std::string_view text) {
    text = Trim(text);
    // Testing '-' here keeps "-0" out, which from_chars would read as zero; a '+' already fails
    // inside from_chars.
    if (text.empty() || text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view Text::Left(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // With count 2 and "aéb" (a, C3 A9, b), the third lead byte is at index 3, so the result
        // is "aé"; with count 0 the result is empty.
        if (characters++ == count) return text.substr(0, i);
    }
    return text;
}

}  // namespace Platform::Runtime

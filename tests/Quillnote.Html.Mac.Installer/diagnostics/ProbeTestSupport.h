#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace Quillnote::Html::Mac::Testing {

// How many times longer timing checks wait in sanitizer builds, where every thread start and
// lock costs several times more.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// A pattern for a probe text: written as the text itself, with "{ms}" wherever a measured time
// ("123 ms") stands, and "{any}" for any text within one line.
inline std::regex TextWithTimes(const std::string& pattern) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex placeholder(R"(\{ms\}|\{any\})");
    std::string escaped;
    std::size_t from = 0;
    for (std::sregex_iterator it(pattern.begin(), pattern.end(), placeholder), end; it != end; ++it) {
        const auto at = static_cast<std::size_t>(it->position());
        escaped += std::regex_replace(pattern.substr(from, at - from), special, R"(\$&)");
        escaped += it->str() == "{ms}" ? R"(-?\d+ ms)" : R"([^\n]*)";
        from = at + static_cast<std::size_t>(it->length());
    }
    escaped += std::regex_replace(pattern.substr(from), special, R"(\$&)");
    return std::regex(escaped);
}

inline ::testing::AssertionResult MatchesWithTimes(const std::string& text, const std::string& pattern) {
    if (std::regex_match(text, TextWithTimes(pattern))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  text: " << text << "\n  pattern: " << pattern;
}

// The milliseconds of the first "N ms" after `marker` in the text.
inline std::optional<long> MillisecondsAfter(const std::string& text, const std::string& marker) {
    auto at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    std::smatch found;
    std::string rest = text.substr(at + marker.size());
    if (!std::regex_search(rest, found, std::regex(R"((\d+) ms)"))) return std::nullopt;
    return std::stol(found[1]);
}

}  // namespace Quillnote::Html::Mac::Testing

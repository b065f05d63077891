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
// ("123 ms") stands.
inline std::regex TextWithTimes(const std::string& pattern) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string escaped;
    std::size_t from = 0;
    for (std::size_t at; (at = pattern.find("{ms}", from)) != std::string::npos; from = at + 4)
        escaped += std::regex_replace(pattern.substr(from, at - from), special, R"(\$&)") + R"(-?\d+ ms)";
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

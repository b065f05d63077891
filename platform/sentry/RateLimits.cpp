/*
 * Keeps, per data category, the time until which sending is blocked, with the empty category
 * standing for all of them. Update reads a response: the rate-limits header, when present and not
 * blank, decides alone; otherwise a 429 blocks everything for its Retry-After or the default.
 * IsLimited then checks the all-categories entry and the given one.
 */
#include "platform/sentry/RateLimits.h"

#include "platform/runtime/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <sstream>
#include <string_view>
#include <vector>

namespace Platform::Sentry {

namespace {
using Platform::Runtime::Text;

// Unlike getline alone, keeps a trailing empty part: "a:" gives "a" and "", while "" gives no
// parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

RateLimits::Clock::duration Seconds(double seconds) {
    // Negative or over-long waits are held between zero and MaxRetryAfter.
    double capped = std::clamp(seconds, 0.0, std::chrono::duration<double>(RateLimits::MaxRetryAfter).count());
    return std::chrono::duration_cast<RateLimits::Clock::duration>(std::chrono::duration<double>(capped));
}

// Delta seconds or an HTTP date; none when it is neither.
std::optional<double> ParseRetryAfter(const std::string& value) {
    std::string text(Text::Trim(value));
    if (text.empty()) return std::nullopt;
    // All digits means delta seconds; more than 12 digits is taken as 1e12 rather than handed to
    // stod, and Seconds caps it anyway.
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return text.size() > 12 ? 1e12 : std::stod(text);
    time_t date = curl_getdate(text.c_str(), nullptr);
    // A date already past blocks for zero seconds.
    if (date == -1) return std::nullopt;
    return std::max(0.0, std::difftime(date, std::time(nullptr)));
}

std::optional<double> ParseSeconds(const std::string& value) {
    std::string text(Text::Trim(value));
    // Requiring a leading digit rejects signs, "inf" and "nan"; the whole text must then be a
    // finite number, so "60s" is refused.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    try {
        std::size_t used = 0;
        double seconds = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(seconds)) return std::nullopt;
        return seconds;
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace

void RateLimits::Update(long status, const std::optional<std::string>& retryAfter,
                        const std::optional<std::string>& sentryRateLimits, Clock::time_point now) {
    if (sentryRateLimits && !Text::Trim(*sentryRateLimits).empty()) {
        for (const std::string& entry : Split(*sentryRateLimits, ',')) {
            std::vector<std::string> fields = Split(std::string(Text::Trim(entry)), ':');
            if (fields.empty()) continue;
            // An entry whose seconds cannot be read is skipped, not the whole header.
            std::optional<double> seconds = ParseSeconds(fields[0]);
            if (!seconds) continue;
            auto until = now + Seconds(*seconds);
            std::vector<std::string> categories;
            if (fields.size() > 1)
                for (const std::string& category : Split(fields[1], ';'))
                    if (std::string_view name = Text::Trim(category); !name.empty()) categories.emplace_back(name);
            // No categories, as in "60" or "60::org", blocks every category.
            if (categories.empty()) {
                Block("", until);
            } else {
                for (const std::string& category : categories) Block(category, until);
            }
        }
        // The header wins even on a 429, whose Retry-After is then ignored.
        return;
    }
    if (status == 429) {
        std::optional<double> seconds = retryAfter ? ParseRetryAfter(*retryAfter) : std::nullopt;
        Block("", now + (seconds ? Seconds(*seconds) : Clock::duration(DefaultRetryAfter)));
    }
}

bool RateLimits::IsLimited(const std::string& category, Clock::time_point now) const {
    // Limited when either the all-categories deadline or the category's own is still ahead.
    for (const std::string& key : {std::string(), category}) {
        auto it = until_.find(key);
        if (it != until_.end() && now < it->second) return true;
    }
    return false;
}

void RateLimits::Block(const std::string& category, Clock::time_point until) {
    auto& current = until_[category];
    // A deadline only ever moves later, so a shorter limit cannot lift a longer one.
    current = std::max(current, until);
}

}  // namespace Platform::Sentry

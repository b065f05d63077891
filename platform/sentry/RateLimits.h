#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace Platform::Sentry {

// What the service told us about sending less: per data category ("error",
// "session"...), the moment until which items of that category are dropped.
class RateLimits {
public:
    using Clock = std::chrono::steady_clock;
    // A 429 that says nothing about how long.
    static constexpr std::chrono::seconds DefaultRetryAfter{60};
    // Longer waits are cut to this (keeps the arithmetic in range).
    static constexpr std::chrono::hours MaxRetryAfter{24};

    // Records a response. X-Sentry-Rate-Limits ("seconds:cat1;cat2:scope..., ...", no
    // categories meaning all) applies on any status; without it a 429 blocks every
    // category for Retry-After (seconds or an HTTP date), else for 60 seconds.
    void Update(long status, const std::optional<std::string>& retryAfter,
                const std::optional<std::string>& sentryRateLimits, Clock::time_point now);

    bool IsLimited(const std::string& category, Clock::time_point now) const;

private:
    void Block(const std::string& category, Clock::time_point until);

    std::map<std::string, Clock::time_point> until_;  // "" stands for every category
};

}  // namespace Platform::Sentry

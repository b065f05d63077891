/*
 * Checks that RateLimits turns a response's status, Retry-After value and rate-limit header into
 * per-category blocks. Those blocks are queried with IsLimited at a given time. The table probes
 * each case for "error" and "session" at 30 s and 90 s after the response. Separate tests cover an
 * HTTP-date Retry-After, and check that a shorter, later limit leaves a longer earlier one
 * standing.
 */
#include "platform/sentry/RateLimits.h"

#include <gtest/gtest.h>

#include <ctime>

namespace Platform::Sentry {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimits::Clock;

// Each row gives the inputs to Update and four expected IsLimited answers. For example, with
// "45:error;transaction:key, 100:session:project" the error block ends at 45 s: true at 30 s,
// false at 90 s. The session block ends at 100 s, so it is true at both probes.
struct Case {
    const char* name;
    long status;
    std::optional<std::string> retryAfter;
    std::optional<std::string> sentryRateLimits;
    // probed 30 s and 90 s after the response
    bool errorAt30, sessionAt30, errorAt90, sessionAt90;
};

TEST(RateLimitsTest, FollowsWhatTheResponseSays) {
    const Case cases[] = {
        {"ok without headers", 200, std::nullopt, std::nullopt, false, false, false, false},
        {"429 without headers blocks all for 60 s", 429, std::nullopt, std::nullopt, true, true, false, false},
        {"429 with Retry-After seconds", 429, "120", std::nullopt, true, true, true, true},
        {"429 with short Retry-After", 429, "10", std::nullopt, false, false, false, false},
        {"429 with unreadable Retry-After falls back to 60 s", 429, "soon", std::nullopt, true, true, false, false},
        {"Retry-After without 429 is ignored", 503, "120", std::nullopt, false, false, false, false},
        {"categories of the rate-limit header", 429, "5", "120:error:key", true, false, true, false},
        {"rate-limit header on a 200", 200, std::nullopt, "60:session:organization", false, true, false, false},
        {"empty category list means all", 429, std::nullopt, "100::organization", true, true, true, true},
        {"several entries and categories", 200, std::nullopt, "45:error;transaction:key, 100:session:project",
         true, true, false, true},
        {"unreadable entries are skipped", 200, std::nullopt, "abc:error:key, 60:session", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RateLimits limits;
        // Passing the same now to Update and IsLimited makes the probes exact offsets, with no
        // real waiting.
        auto now = Clock::now();
        limits.Update(c.status, c.retryAfter, c.sentryRateLimits, now);
        EXPECT_EQ(limits.IsLimited("error", now + 30s), c.errorAt30);
        EXPECT_EQ(limits.IsLimited("session", now + 30s), c.sessionAt30);
        EXPECT_EQ(limits.IsLimited("error", now + 90s), c.errorAt90);
        EXPECT_EQ(limits.IsLimited("session", now + 90s), c.sessionAt90);
    }
}

TEST(RateLimitsTest, RetryAfterMayBeAnHttpDate) {
    RateLimits limits;
    // The date comes from the wall clock because an HTTP-date is absolute. It has whole-second
    // resolution, so the probes at 90 s and 150 s stay 30 s clear of the 120 s end.
    std::time_t inTwoMinutes = std::time(nullptr) + 120;
    std::tm utc{};
    gmtime_r(&inTwoMinutes, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    auto now = Clock::now();
    limits.Update(429, std::string(date), std::nullopt, now);
    EXPECT_TRUE(limits.IsLimited("error", now + 90s));
    EXPECT_FALSE(limits.IsLimited("error", now + 150s));
}

TEST(RateLimitsTest, ALaterShorterLimitDoesNotShortenAnEarlierOne) {
    RateLimits limits;
    auto now = Clock::now();
    limits.Update(429, "300", std::nullopt, now);
    // This alone would end at 1 s, yet the 300 s block still holds at 200 s.
    limits.Update(429, "1", std::nullopt, now);
    EXPECT_TRUE(limits.IsLimited("error", now + 200s));
    limits.Update(429, "99999999999999999999", std::nullopt, now);  // huge: capped, no overflow
    // Still limited 23 hours out: the cap keeps the huge value a far-future end rather than a
    // wrapped, past one.
    EXPECT_TRUE(limits.IsLimited("error", now + 23h));
}

}  // namespace
}  // namespace Platform::Sentry

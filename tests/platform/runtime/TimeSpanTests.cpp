/*
 * Checks TimeSpan's text formats, its rounding division and factories, its overflow handling, and
 * Stopwatch. Each table suite runs one parameterized test per row, and PrintTo names a failing
 * row. The expectations fix the tick scale: 0.3 s is 3,000,000 ticks and 1.5 ms is 15,000 ticks,
 * so one tick is 100 ns.
 */
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/TimeSpan.h"

#include <gtest/gtest.h>

#include <thread>

namespace Platform::Runtime {
namespace {

// Expected output of each formatter for one tick count. The rounded formats send halves away from
// zero, as the 12.5 ms, 90 s and -1.5 ms rows show.
struct FormatCase {
    int64_t ticks;
    const char* seconds3;
    const char* wholeMinutes;
    const char* wholeSeconds;
    const char* milliseconds;
};

// gtest finds this through argument-dependent lookup, so a failing row is printed as its tick
// count.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.ticks << " ticks"; }

class TimeSpanFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TimeSpanFormats, FormatEachWay) {
    const auto& c = GetParam();
    TimeSpan value(c.ticks);
    EXPECT_EQ(FormatSecondsUpTo3Decimals(value), c.seconds3);
    EXPECT_EQ(FormatWholeMinutes(value), c.wholeMinutes);
    EXPECT_EQ(FormatWholeSeconds(value), c.wholeSeconds);
    EXPECT_EQ(FormatMilliseconds(value), c.milliseconds);
}

constexpr int64_t kMs = TimeSpan::TicksPerMillisecond;
constexpr int64_t kSecond = TimeSpan::TicksPerSecond;

// 599996 kMs/10 is 59,999.6 ms, which rounds to 60.000 s and prints as 60 because trailing zeros
// are dropped, just as 1010 ms gives 1.01. kMs/2-1 is one tick under half a millisecond, so every
// format gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeSpanFormats,
    ::testing::Values(
        FormatCase{0, "0", "0", "0", "0 ms"},
        FormatCase{60 * kSecond, "60", "1", "60", "60000 ms"},
        FormatCase{15 * kSecond / 10, "1.5", "0", "2", "1500 ms"},
        FormatCase{125 * kMs / 10, "0.013", "0", "0", "13 ms"},       // 12.5 ms: halves go away from zero
        FormatCase{5 * kMs - 1, "0.005", "0", "0", "5 ms"},
        FormatCase{kMs / 2 - 1, "0", "0", "0", "0 ms"},
        FormatCase{854 * kMs / 10, "0.085", "0", "0", "85 ms"},
        FormatCase{5 * kSecond, "5", "0", "5", "5000 ms"},
        FormatCase{120 * kSecond, "120", "2", "120", "120000 ms"},
        FormatCase{90 * kSecond, "90", "2", "90", "90000 ms"},       // 1.5 minutes
        FormatCase{89 * kSecond, "89", "1", "89", "89000 ms"},
        FormatCase{599996 * kMs / 10, "60", "1", "60", "60000 ms"},  // 59.9996 s rounds up to whole seconds
        FormatCase{1001 * kMs, "1.001", "0", "1", "1001 ms"},
        FormatCase{1010 * kMs, "1.01", "0", "1", "1010 ms"},
        FormatCase{-15 * kMs / 10, "-0.002", "0", "0", "-2 ms"}));

struct DivisionCase {
    int64_t ticks;
    int64_t divisor;
    int64_t expected;
};

void PrintTo(const DivisionCase& c, std::ostream* out) { *out << c.ticks << " / " << c.divisor; }

class TimeSpanDivision : public ::testing::TestWithParam<DivisionCase> {};

// Halves go to the even neighbour: 10/4 = 2.5 gives 2 and 14/4 = 3.5 gives 4. Signs mirror this,
// so -5/2 and 5/-2 both give -2.
TEST_P(TimeSpanDivision, RoundsToNearestTickHalfToEven) {
    const auto& c = GetParam();
    EXPECT_EQ((TimeSpan(c.ticks) / c.divisor).Ticks(), c.expected);
}

// The INT64 rows check that the extremes divide without overflow.
INSTANTIATE_TEST_SUITE_P(Table, TimeSpanDivision,
                         ::testing::Values(DivisionCase{10, 4, 2},   // 2.5
                                           DivisionCase{14, 4, 4},   // 3.5
                                           DivisionCase{5, 2, 2},    // 2.5
                                           DivisionCase{7, 2, 4},    // 3.5
                                           DivisionCase{-5, 2, -2},
                                           DivisionCase{-7, 2, -4},
                                           DivisionCase{5, -2, -2},
                                           DivisionCase{2, 3, 1},    // 0.67
                                           DivisionCase{1, 3, 0},    // 0.33
                                           DivisionCase{9, 3, 3},
                                           DivisionCase{INT64_MAX, 1, INT64_MAX},
                                           DivisionCase{INT64_MAX, INT64_MAX, 1},
                                           DivisionCase{INT64_MIN, 2, INT64_MIN / 2}));

TEST(TimeSpan, DivisionByZeroThrows) {
    EXPECT_THROW(TimeSpan(10) / 0, ArgumentException);
}

TEST(TimeSpan, FactoriesRoundToTheNearestTick) {
    EXPECT_EQ(TimeSpan::FromSeconds(0.3).Ticks(), 3'000'000);
    EXPECT_EQ(TimeSpan::FromMilliseconds(1.5).Ticks(), 15'000);
    EXPECT_EQ(TimeSpan::FromMilliseconds(0.00004).Ticks(), 0);
    EXPECT_EQ(TimeSpan::FromMilliseconds(0.00006).Ticks(), 1);
    EXPECT_EQ(TimeSpan::FromMinutes(2), TimeSpan::FromSeconds(120));
    EXPECT_EQ(TimeSpan::Infinite, TimeSpan::FromMilliseconds(-1));
    EXPECT_DOUBLE_EQ(TimeSpan::FromSeconds(90).TotalMinutes(), 1.5);
    EXPECT_EQ(TimeSpan::FromChrono(std::chrono::microseconds(1500)), TimeSpan::FromMilliseconds(1.5));
    EXPECT_EQ(TimeSpan::FromSeconds(2).ToChrono(), std::chrono::seconds(2));
}

// Doubles or arithmetic past the range, and NaN, throw. ToChrono instead clamps MaxValue and
// MinValue to the nanosecond limits.
TEST(TimeSpan, OverflowThrowsAndChronoSaturates) {
    EXPECT_THROW(TimeSpan::FromSeconds(1e300), ArgumentOutOfRangeException);
    EXPECT_THROW(TimeSpan::FromSeconds(std::numeric_limits<double>::quiet_NaN()), ArgumentOutOfRangeException);
    EXPECT_THROW(TimeSpan::MaxValue + TimeSpan(1), ArgumentOutOfRangeException);
    EXPECT_THROW(TimeSpan::MinValue - TimeSpan(1), ArgumentOutOfRangeException);
    EXPECT_THROW(-TimeSpan::MinValue, ArgumentOutOfRangeException);
    EXPECT_EQ(TimeSpan::MaxValue.ToChrono(), std::chrono::nanoseconds::max());
    EXPECT_EQ(TimeSpan::MinValue.ToChrono(), std::chrono::nanoseconds::min());
}

// Sleeping guarantees that at least 20 ms have elapsed. Restart resets the count to zero, so the
// next reading is expected to be under 20 ms.
TEST(Stopwatch, MeasuresElapsedTimeAndRestarts) {
    auto watch = Stopwatch::StartNew();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(20));
    watch.Restart();
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromMilliseconds(20));
}

}  // namespace
}  // namespace Platform::Runtime

#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>

namespace Platform::Runtime {

// A signed duration in 100-nanosecond ticks.
class TimeSpan {
public:
    static constexpr int64_t TicksPerMillisecond = 10'000;
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr int64_t TicksPerHour = 60 * TicksPerMinute;

    constexpr TimeSpan() = default;
    explicit constexpr TimeSpan(int64_t ticks) : ticks_(ticks) {}

    static constexpr TimeSpan FromTicks(int64_t ticks) { return TimeSpan(ticks); }
    // The double factories round to the nearest tick; out-of-range values throw ArgumentOutOfRangeException.
    static constexpr TimeSpan FromMilliseconds(double value) { return FromUnits(value, TicksPerMillisecond); }
    static constexpr TimeSpan FromSeconds(double value) { return FromUnits(value, TicksPerSecond); }
    static constexpr TimeSpan FromMinutes(double value) { return FromUnits(value, TicksPerMinute); }
    static constexpr TimeSpan FromHours(double value) { return FromUnits(value, TicksPerHour); }
    // Truncates to whole ticks.
    static TimeSpan FromChrono(std::chrono::nanoseconds duration);

    constexpr int64_t Ticks() const { return ticks_; }
    double TotalMilliseconds() const { return static_cast<double>(ticks_) / TicksPerMillisecond; }
    double TotalSeconds() const { return static_cast<double>(ticks_) / TicksPerSecond; }
    double TotalMinutes() const { return static_cast<double>(ticks_) / TicksPerMinute; }
    // Saturates at the limits of std::chrono::nanoseconds (about 292 years).
    std::chrono::nanoseconds ToChrono() const;

    static const TimeSpan Zero;
    static const TimeSpan Infinite;  // -1 ms: waits forever
    static const TimeSpan MaxValue;
    static const TimeSpan MinValue;

    constexpr auto operator<=>(const TimeSpan&) const = default;

    // Arithmetic throws ArgumentOutOfRangeException on overflow.
    TimeSpan operator+(TimeSpan other) const;
    TimeSpan operator-(TimeSpan other) const;
    TimeSpan operator-() const;
    TimeSpan operator*(int64_t factor) const;
    // Rounded to the nearest tick, a half to the even one; ArgumentException for a zero divisor.
    TimeSpan operator/(int64_t divisor) const;
    double operator/(TimeSpan divisor) const;
    TimeSpan& operator+=(TimeSpan other) { return *this = *this + other; }
    TimeSpan& operator-=(TimeSpan other) { return *this = *this - other; }

private:
    [[noreturn]] static void ThrowOverflow();

    static constexpr TimeSpan FromUnits(double value, int64_t ticksPerUnit) {
        double ticks = value * static_cast<double>(ticksPerUnit);
        // 2^63 is exactly representable; anything at or beyond it (and NaN) does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (!(ticks > -limit && ticks < limit)) ThrowOverflow();
        double rounded = ticks < 0 ? ticks - 0.5 : ticks + 0.5;
        if (!(rounded > -limit && rounded < limit)) ThrowOverflow();
        return TimeSpan(static_cast<int64_t>(rounded));
    }

    int64_t ticks_ = 0;
};

inline constexpr TimeSpan TimeSpan::Zero{0};
inline constexpr TimeSpan TimeSpan::Infinite{-TimeSpan::TicksPerMillisecond};
inline constexpr TimeSpan TimeSpan::MaxValue{INT64_MAX};
inline constexpr TimeSpan TimeSpan::MinValue{INT64_MIN};

// The point in time a wait of this length ends, for steady-clock waits. Infinite and very long
// spans give a point about a century away (far enough to mean "never", near enough not to overflow).
std::chrono::steady_clock::time_point SteadyDeadline(TimeSpan timeout);

// Formats used by messages. Rounding is a half away from zero.
std::string FormatSecondsUpTo3Decimals(TimeSpan value);  // "0.###": 60 s -> "60", 1.5 s -> "1.5", 0.0125 s -> "0.013"
std::string FormatWholeMinutes(TimeSpan value);          // "0": 2 minutes -> "2"
std::string FormatWholeSeconds(TimeSpan value);          // "0": 60 s -> "60"
std::string FormatMilliseconds(TimeSpan value);          // "13 ms"

}  // namespace Platform::Runtime

/*
 * Implements TimeSpan on a signed 64-bit tick count. Each arithmetic operator checks for overflow
 * with compiler builtins and throws through ThrowOverflow. RoundedUnits gives the message
 * formatters whole units with halves rounded away from zero, while integer division rounds halves
 * to even. SteadyDeadline clamps spans into steady-clock deadlines that cannot overflow.
 */
#include "platform/runtime/TimeSpan.h"

#include "platform/runtime/Exception.h"

#include <cstdlib>
#include <limits>

namespace Platform::Runtime {

namespace {

constexpr int64_t kNanosecondsPerTick = 100;

// Whole units of `unit` ticks, a half rounded away from zero.
int64_t RoundedUnits(int64_t ticks, int64_t unit) {
    // Division truncates toward zero, so the remainder has the sign of ticks. Comparing
    // |remainder| with unit - |remainder| avoids doubling it. For 15 000 ticks in milliseconds:
    // quotient 1, remainder 5 000, and 5 000 >= 5 000, so the result is 2.
    int64_t quotient = ticks / unit;
    int64_t remainder = ticks % unit;
    // |remainder| < unit, so the comparison cannot overflow.
    uint64_t magnitude = remainder < 0 ? 0 - static_cast<uint64_t>(remainder) : static_cast<uint64_t>(remainder);
    if (magnitude >= static_cast<uint64_t>(unit) - magnitude) quotient += ticks < 0 ? -1 : 1;
    return quotient;
}

}  // namespace

void TimeSpan::ThrowOverflow() {
    throw ArgumentOutOfRangeException("TimeSpan overflowed because the duration is too long.");
}

TimeSpan TimeSpan::FromChrono(std::chrono::nanoseconds duration) {
    // Truncation toward zero: -150 ns gives -1 tick, not -2.
    return TimeSpan(duration.count() / kNanosecondsPerTick);
}

std::chrono::nanoseconds TimeSpan::ToChrono() const {
    using Rep = std::chrono::nanoseconds::rep;
    // Ticks past this limit would overflow when multiplied by 100, so they saturate instead.
    constexpr Rep limit = std::numeric_limits<Rep>::max() / kNanosecondsPerTick;
    if (ticks_ > limit) return std::chrono::nanoseconds::max();
    if (ticks_ < -limit) return std::chrono::nanoseconds::min();
    return std::chrono::nanoseconds(ticks_ * kNanosecondsPerTick);
}

TimeSpan TimeSpan::operator+(TimeSpan other) const {
    int64_t result;
    if (__builtin_add_overflow(ticks_, other.ticks_, &result)) ThrowOverflow();
    return TimeSpan(result);
}

TimeSpan TimeSpan::operator-(TimeSpan other) const {
    int64_t result;
    if (__builtin_sub_overflow(ticks_, other.ticks_, &result)) ThrowOverflow();
    return TimeSpan(result);
}

TimeSpan TimeSpan::operator-() const {
    // INT64_MIN has no positive counterpart in int64_t.
    if (ticks_ == INT64_MIN) ThrowOverflow();
    return TimeSpan(-ticks_);
}

TimeSpan TimeSpan::operator*(int64_t factor) const {
    int64_t result;
    if (__builtin_mul_overflow(ticks_, factor, &result)) ThrowOverflow();
    return TimeSpan(result);
}

TimeSpan TimeSpan::operator/(int64_t divisor) const {
    if (divisor == 0) throw ArgumentException("A time span cannot be divided by zero.", "divisor");
    // This is handled apart because INT64_MIN / -1 overflows; unary minus throws for that value
    // instead.
    if (divisor == -1) return -*this;
    int64_t quotient = ticks_ / divisor;
    int64_t remainder = ticks_ % divisor;
    uint64_t r = remainder < 0 ? 0 - static_cast<uint64_t>(remainder) : static_cast<uint64_t>(remainder);
    uint64_t d = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor);
    uint64_t rest = d - r;  // r > rest: past the half; r == rest: exactly the half
    // 5 / 2 gives quotient 2 and r == rest == 1, an exact half with an even quotient, so it stays
    // 2. 7 / 2 gives an odd 3, which becomes 4. The step follows the sign of the true quotient.
    if (r > rest || (r == rest && r != 0 && (quotient & 1) != 0)) quotient += ((ticks_ < 0) != (divisor < 0)) ? -1 : 1;
    return TimeSpan(quotient);
}

double TimeSpan::operator/(TimeSpan divisor) const {
    // A zero divisor is not checked here, so the double division yields infinity or NaN.
    return static_cast<double>(ticks_) / static_cast<double>(divisor.ticks_);
}

std::chrono::steady_clock::time_point SteadyDeadline(TimeSpan timeout) {
    // 876 000 hours. As a constexpr it is evaluated at compile time.
    constexpr TimeSpan century = TimeSpan::FromHours(24.0 * 365 * 100);
    auto now = std::chrono::steady_clock::now();
    // Infinite is -1 ms, so it must be tested before the negative case, which would end the wait
    // at once.
    if (timeout == TimeSpan::Infinite || timeout > century) return now + century.ToChrono();
    if (timeout < TimeSpan::Zero) return now;
    return now + timeout.ToChrono();
}

std::string FormatSecondsUpTo3Decimals(TimeSpan value) {
    // 0.0125 s is 125 000 ticks, or 12.5 ms, which rounds away from zero to 13. That gives whole
    // part "0" and fraction 13, printed as "0.013".
    int64_t thousandths = RoundedUnits(value.Ticks(), TimeSpan::TicksPerMillisecond);
    // Negating in unsigned arithmetic keeps the most negative count from overflowing.
    uint64_t magnitude = thousandths < 0 ? 0 - static_cast<uint64_t>(thousandths) : static_cast<uint64_t>(thousandths);
    std::string text = thousandths < 0 ? "-" : "";
    text += std::to_string(magnitude / 1000);
    uint64_t fraction = magnitude % 1000;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Padding to three digits, then dropping trailing zeros: fraction 500 becomes "5" and
        // fraction 7 becomes "007".
        digits.insert(0, 3 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

std::string FormatWholeMinutes(TimeSpan value) {
    return std::to_string(RoundedUnits(value.Ticks(), TimeSpan::TicksPerMinute));
}

std::string FormatWholeSeconds(TimeSpan value) {
    return std::to_string(RoundedUnits(value.Ticks(), TimeSpan::TicksPerSecond));
}

std::string FormatMilliseconds(TimeSpan value) {
    return std::to_string(RoundedUnits(value.Ticks(), TimeSpan::TicksPerMillisecond)) + " ms";
}

}  // namespace Platform::Runtime

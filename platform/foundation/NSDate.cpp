/*
 * Builds NSDate values from the system clock or from a given count of seconds since 1970. Now
 * reads system_clock as fractional seconds, and timeIntervalSinceNow subtracts that reading from
 * the stored value.
 */
#include "platform/foundation/NSDate.h"

#include <chrono>

namespace Platform::Foundation {

namespace {
double Now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::shared_ptr<NSDate> NSDate::date() { return std::make_shared<NSDate>(Now()); }

std::shared_ptr<NSDate> NSDate::dateWithTimeIntervalSince1970(double seconds) { return std::make_shared<NSDate>(seconds); }

// 4001-01-01, as far off as the platform's own.
std::shared_ptr<NSDate> NSDate::distantFuture() { return std::make_shared<NSDate>(64092211200.0); }

// For a date 30 seconds ahead this gives about 30, and the result keeps shrinking as the clock
// moves on.
double NSDate::timeIntervalSinceNow() const { return seconds_ - Now(); }

}  // namespace Platform::Foundation

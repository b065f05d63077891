/*
 * Formats a time as UTC with millisecond precision, splitting the milliseconds into whole seconds
 * for gmtime_r and a three-digit remainder.
 */
#include "platform/sentry/Iso8601.h"

#include <cstdio>
#include <ctime>

namespace Platform::Sentry {

std::string Iso8601::Format(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(millis / 1000);
    auto remainder = static_cast<int>(millis % 1000);
    // Division rounds toward zero, so a negative time moves down a second: -1 ms gives -1 s and
    // 999, which is 1969-12-31T23:59:59.999Z.
    if (remainder < 0) {
        remainder += 1000;
        --seconds;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, remainder);
    return text;
}

}  // namespace Platform::Sentry

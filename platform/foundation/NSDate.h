#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>

namespace Platform::Foundation {

// A point in time, in seconds (with fractions) since 1970-01-01 00:00:00 UTC.
class NSDate : public NSObject {
public:
    explicit NSDate(double secondsSince1970) : seconds_(secondsSince1970) {}

    static std::shared_ptr<NSDate> date();  // now
    static std::shared_ptr<NSDate> dateWithTimeIntervalSince1970(double seconds);
    static std::shared_ptr<NSDate> distantFuture();

    double timeIntervalSince1970() const { return seconds_; }
    // Seconds from now until this date (negative when it has passed).
    double timeIntervalSinceNow() const;

private:
    double seconds_;
};

}  // namespace Platform::Foundation

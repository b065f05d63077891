#pragma once

namespace Platform::Foundation {

// A point in AppKit coordinates (origin at the bottom left, y grows upwards).
struct NSPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

inline NSPoint NSMakePoint(double x, double y) { return NSPoint{x, y}; }

}  // namespace Platform::Foundation

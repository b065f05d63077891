/*
 * A width and height pair for AppKit-style sizes, zero by default, compared field by field.
 */
#pragma once

namespace Platform::Foundation {

struct NSSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const NSSize&, const NSSize&) = default;
};

inline NSSize NSMakeSize(double width, double height) { return NSSize{width, height}; }

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/NSPoint.h"
#include "platform/foundation/NSSize.h"

#include <ostream>

namespace Platform::Foundation {

// A rectangle given by its bottom-left corner and its size, as AppKit frames are.
struct NSRect {
    NSPoint origin;
    NSSize size;

    friend bool operator==(const NSRect&, const NSRect&) = default;
    // "(x, y, width, height)", so that failed comparisons in tests read well.
    friend std::ostream& operator<<(std::ostream& out, const NSRect& rect) {
        return out << '(' << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
                   << rect.size.height << ')';
    }
};

inline NSRect NSMakeRect(double x, double y, double width, double height) {
    return NSRect{NSPoint{x, y}, NSSize{width, height}};
}

inline constexpr NSRect NSZeroRect{};

}  // namespace Platform::Foundation

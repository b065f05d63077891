/*
 * Makes a system font, using the standard 13 points for any size not above 0.
 */
#include "platform/appkit/NSFont.h"

namespace Platform::AppKit {

std::shared_ptr<NSFont> NSFont::systemFontOfSize(double pointSize) {
    return std::make_shared<NSFont>(kSystemFontName, pointSize > 0 ? pointSize : systemFontSize());
}

}  // namespace Platform::AppKit

/*
 * Describes a font by a name and a point size. Any font named kSystemFontName counts as a system
 * font, and systemFontOfSize gives that name.
 */
#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

namespace Platform::AppKit {

class NSFont : public Foundation::NSObject {
public:
    // A size of 0 or below gives 13: 0 becomes 13, while 18 stays 18.
    static std::shared_ptr<NSFont> systemFontOfSize(double pointSize);
    // The size of the standard system font, 13 points.
    static double systemFontSize() { return 13; }

    NSFont(std::string fontName, double pointSize) : fontName_(std::move(fontName)), pointSize_(pointSize) {}

    const std::string& fontName() const { return fontName_; }
    double pointSize() const { return pointSize_; }
    bool isSystemFont() const { return fontName_ == kSystemFontName; }

    static constexpr const char* kSystemFontName = ".SystemFont";

private:
    std::string fontName_;
    double pointSize_;
};

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSView.h"

#include <memory>

namespace Platform::AppKit {

using NSImageScaling = unsigned long;
inline constexpr NSImageScaling NSImageScaleProportionallyDown = 0;
inline constexpr NSImageScaling NSImageScaleAxesIndependently = 1;
inline constexpr NSImageScaling NSImageScaleNone = 2;
inline constexpr NSImageScaling NSImageScaleProportionallyUpOrDown = 3;

// Shows an image centred in its frame, by default shrunk to fit and never enlarged.
class NSImageView : public NSView {
public:
    explicit NSImageView(Foundation::NSRect frame = {}) : NSView(frame) {}

    const std::shared_ptr<NSImage>& image() const { return image_; }
    void setImage(std::shared_ptr<NSImage> image);
    NSImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(NSImageScaling scaling);

    // The size the image is drawn at inside the frame under the current scaling.
    Foundation::NSSize drawnImageSize() const;

protected:
    std::unique_ptr<ViewPeer> makePeer(Backend& backend) override;
    void showInPeer(ViewPeer& peer) override;
    // The drawn size follows the frame.
    void didChangeFrame() override { propertiesChanged(); }

private:
    std::shared_ptr<NSImage> image_;
    NSImageScaling scaling_ = NSImageScaleProportionallyDown;
};

}  // namespace Platform::AppKit

/*
 * Gives its peer the image and the size it is drawn at, worked out from the frame and the scaling
 * mode.
 */
#include "platform/appkit/NSImageView.h"

#include "platform/appkit/Backend.h"

#include <algorithm>

namespace Platform::AppKit {

std::unique_ptr<ViewPeer> NSImageView::makePeer(Backend& backend) { return backend.CreateImageViewPeer(); }

void NSImageView::showInPeer(ViewPeer& peer) { peer.ShowImageView({image_, drawnImageSize()}); }

void NSImageView::setImage(std::shared_ptr<NSImage> image) { updateProperty(image_, std::move(image)); }

void NSImageView::setImageScaling(NSImageScaling scaling) { updateProperty(scaling_, scaling); }

Foundation::NSSize NSImageView::drawnImageSize() const {
    if (!image_) return {};
    Foundation::NSSize image = image_->size();
    Foundation::NSSize box = frame().size;
    // A zero-sized image would divide by zero below.
    if (image.width <= 0 || image.height <= 0) return {};
    switch (scaling_) {
        case NSImageScaleAxesIndependently:
            return box;
        case NSImageScaleNone:
            return image;
        default: {
            // Fits the image inside the frame and keeps its proportions: 200×100 in a 100×100 box
            // scales by min(0.5, 1) = 0.5 to 100×50.
            double scale = std::min(box.width / image.width, box.height / image.height);
            // Capped at 1: 50×25 in that box would scale by 2 but stays 50×25.
            if (scaling_ == NSImageScaleProportionallyDown) scale = std::min(scale, 1.0);
            return {image.width * scale, image.height * scale};
        }
    }
}

}  // namespace Platform::AppKit

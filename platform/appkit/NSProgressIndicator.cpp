/*
 * Stores a progress indicator's style, range, value and animation state and passes them to a
 * backend peer. Every setter goes through updateProperty, so the peer is shown the settings again
 * only when a value really changes. The peer receives the derived fraction, not the raw value.
 */
#include "platform/appkit/NSProgressIndicator.h"

#include "platform/appkit/Backend.h"

#include <algorithm>

namespace Platform::AppKit {

NSProgressIndicator::NSProgressIndicator(Foundation::NSRect frame) : NSView(frame) {}

std::unique_ptr<ViewPeer> NSProgressIndicator::makePeer(Backend& backend) {
    // The peer's kind is chosen from the style when the peer is made; a later setStyle only shows
    // the settings again in the existing peer.
    return backend.CreateProgressIndicatorPeer(style_ == NSProgressIndicatorStyleSpinning);
}

void NSProgressIndicator::showInPeer(ViewPeer& peer) {
    peer.ShowProgressIndicator({style_ == NSProgressIndicatorStyleSpinning, indeterminate_, animating_, fraction()});
}

void NSProgressIndicator::setStyle(NSProgressIndicatorStyle style) { updateProperty(style_, style); }

void NSProgressIndicator::setIndeterminate(bool indeterminate) { updateProperty(indeterminate_, indeterminate); }

void NSProgressIndicator::setMinValue(double value) { updateProperty(minValue_, value); }

void NSProgressIndicator::setMaxValue(double value) { updateProperty(maxValue_, value); }

void NSProgressIndicator::setDoubleValue(double value) { updateProperty(value_, value); }

void NSProgressIndicator::startAnimation(Foundation::NSObject*) { updateProperty(animating_, true); }

void NSProgressIndicator::stopAnimation(Foundation::NSObject*) { updateProperty(animating_, false); }

double NSProgressIndicator::fraction() const {
    // An empty or inverted range gives 0 instead of dividing by zero or by a negative width.
    if (maxValue_ <= minValue_) return 0;
    // Example: with the range 0 to 100, a value of 25 gives 0.25, and a value of 150 gives 1.5,
    // which is pinned to 1.
    return std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.0, 1.0);
}

}  // namespace Platform::AppKit

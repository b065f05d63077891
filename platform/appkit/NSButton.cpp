#include "platform/appkit/NSButton.h"

#include "platform/appkit/Backend.h"

namespace Platform::AppKit {

void NSButton::setTitle(std::string title) { updateProperty(title_, std::move(title)); }

void NSButton::setBezelStyle(NSBezelStyle style) { updateProperty(bezelStyle_, style); }

void NSButton::setEnabled(bool enabled) { updateProperty(enabled_, enabled); }

std::unique_ptr<ViewPeer> NSButton::makePeer(Backend& backend) {
    // The peer belongs to the button: it never outlives it.
    return backend.CreateButtonPeer([this] { performClick(nullptr); });
}

void NSButton::showInPeer(ViewPeer& peer) { peer.ShowButton({title_, enabled_}); }

void NSButton::performClick(Foundation::NSObject*) {
    if (!enabled_ || !action_) return;
    // A copy: the action may replace itself or remove the button.
    NSActionHandler action = action_;
    action(this);
}

}  // namespace Platform::AppKit

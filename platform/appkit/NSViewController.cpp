/*
 * Hands out a controller's view, creating it on first request through the overridable loadView.
 */
#include "platform/appkit/NSViewController.h"

namespace Platform::AppKit {

std::shared_ptr<NSView> NSViewController::view() {
    if (!view_) loadView();
    return view_;
}

void NSViewController::loadView() { view_ = std::make_shared<NSView>(); }

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/GtkViewPeer.h"

namespace Platform::AppKit {

// A spinner, or a progress bar that pulses while indeterminate and animating.
class GtkProgressIndicatorPeer : public GtkViewPeer {
public:
    explicit GtkProgressIndicatorPeer(bool spinning);
    ~GtkProgressIndicatorPeer() override;

    void ShowProgressIndicator(const ProgressIndicatorLook& look) override;

protected:
    void PlaceControl() override;

private:
    const bool spinning_;
    unsigned pulseSource_ = 0;
};

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/NSView.h"

namespace Platform::AppKit {

using NSProgressIndicatorStyle = unsigned long;
inline constexpr NSProgressIndicatorStyle NSProgressIndicatorStyleBar = 0;
inline constexpr NSProgressIndicatorStyle NSProgressIndicatorStyleSpinning = 1;

// A progress bar or spinner. Starts as an indeterminate bar with the range 0 to 100 and value 0.
class NSProgressIndicator : public NSView {
public:
    explicit NSProgressIndicator(Foundation::NSRect frame = {});

    NSProgressIndicatorStyle style() const { return style_; }
    void setStyle(NSProgressIndicatorStyle style);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    void incrementBy(double delta) { setDoubleValue(value_ + delta); }
    void startAnimation(Foundation::NSObject* sender);
    void stopAnimation(Foundation::NSObject* sender);
    bool isAnimating() const { return animating_; }

    // The share of the range that the value covers, 0 to 1 (pinned to the range).
    double fraction() const;

protected:
    std::unique_ptr<ViewPeer> makePeer(Backend& backend) override;
    void showInPeer(ViewPeer& peer) override;

private:
    NSProgressIndicatorStyle style_ = NSProgressIndicatorStyleBar;
    bool indeterminate_ = true;
    bool animating_ = false;
    double minValue_ = 0;
    double maxValue_ = 100;
    double value_ = 0;
};

}  // namespace Platform::AppKit

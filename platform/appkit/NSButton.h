#pragma once

#include "platform/appkit/NSActionHandler.h"
#include "platform/appkit/NSView.h"

#include <string>

namespace Platform::AppKit {

using NSBezelStyle = unsigned long;
inline constexpr NSBezelStyle NSBezelStyleRounded = 1;
inline constexpr NSBezelStyle NSBezelStyleRegularSquare = 2;
inline constexpr NSBezelStyle NSBezelStyleSmallSquare = 10;
inline constexpr NSBezelStyle NSBezelStyleRecessed = 13;
inline constexpr NSBezelStyle NSBezelStyleInline = 15;

// A push button. Its title starts as "Button".
class NSButton : public NSView {
public:
    explicit NSButton(Foundation::NSRect frame = {}) : NSView(frame) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NSBezelStyle bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(NSBezelStyle style);
    const NSActionHandler& action() const { return action_; }
    void setAction(NSActionHandler action) { action_ = std::move(action); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // As if the user clicked the button: runs the action with the button as sender (nothing
    // when the button is disabled or has no action). A click on screen arrives here too.
    void performClick(Foundation::NSObject* sender);

protected:
    std::unique_ptr<ViewPeer> makePeer(Backend& backend) override;
    void showInPeer(ViewPeer& peer) override;

private:
    std::string title_ = "Button";
    NSBezelStyle bezelStyle_ = NSBezelStyleRounded;
    NSActionHandler action_;
    bool enabled_ = true;
};

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/ViewPeer.h"

#include <string>

namespace Platform::AppKit {

class HeadlessBackend;
class HeadlessConsole;
class NSView;

// Prints what a view shows when it changes: a progress bar's whole percent, a text, a button.
class HeadlessViewPeer : public ViewPeer {
public:
    HeadlessViewPeer(NSView& view, HeadlessConsole& console, const HeadlessBackend& backend);

    void PropertiesChanged() override;
    void FrameChanged() override {}
    void SubviewAdded(NSView&) override {}

private:
    void Show(bool initial);

    NSView& view_;
    HeadlessConsole& console_;
    const HeadlessBackend& backend_;
    int percent_ = 0;
    std::string text_;
};

}  // namespace Platform::AppKit

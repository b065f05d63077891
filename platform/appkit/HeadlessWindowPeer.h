#pragma once

#include "platform/appkit/WindowPeer.h"

namespace Platform::AppKit {

class HeadlessBackend;
class HeadlessConsole;
class NSWindow;

// Prints the window's title when it first comes on screen and when it changes.
class HeadlessWindowPeer : public WindowPeer {
public:
    HeadlessWindowPeer(NSWindow& window, HeadlessConsole& console, const HeadlessBackend& backend);

    void TitleChanged() override;
    void ContentViewChanged() override {}
    void FrameChanged() override {}
    void OrderFront() override {}
    void OrderOut() override {}

private:
    NSWindow& window_;
    HeadlessConsole& console_;
    const HeadlessBackend& backend_;
};

}  // namespace Platform::AppKit

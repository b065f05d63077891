#pragma once

#include "platform/appkit/WindowPeer.h"

namespace Platform::AppKit {

class HeadlessConsole;
class HeadlessInput;
class HeadlessViewPeer;

// Prints the window's title when it first comes on screen and when it changes; keeps its
// content view's peer for Enter.
class HeadlessWindowPeer : public WindowPeer {
public:
    // console and input: the backend's, which outlive every peer.
    HeadlessWindowPeer(const Setup& setup, HeadlessConsole& console, const HeadlessInput& input);

    void TitleChanged(const std::string& title) override;
    void ContentViewChanged(ViewPeer* content) override;
    void FrameChanged(Foundation::NSRect) override {}
    void OrderFront() override {}
    void OrderOut() override {}

    // The content view's peer, or nullptr.
    HeadlessViewPeer* Content() const { return content_; }

private:
    HeadlessConsole& console_;
    const HeadlessInput& input_;
    HeadlessViewPeer* content_ = nullptr;
};

}  // namespace Platform::AppKit

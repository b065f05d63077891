#pragma once

#include "platform/appkit/HeadlessViewPeer.h"

#include <functional>
#include <string>

namespace Platform::AppKit {

class HeadlessConsole;
class HeadlessInput;

// Prints a button when it comes on screen and when its title changes; Enter clicks it when it
// is the key window's last button.
class HeadlessButtonPeer : public HeadlessViewPeer {
public:
    // console and input: the backend's, which outlive every peer.
    HeadlessButtonPeer(HeadlessConsole& console, const HeadlessInput& input, std::function<void()> clicked);

    void ShowButton(const ButtonLook& look) override;

protected:
    bool IsButton() const override { return true; }
    void Click() override;

private:
    HeadlessConsole& console_;
    const HeadlessInput& input_;
    std::function<void()> clicked_;
    bool shown_ = false;
    std::string title_;
};

}  // namespace Platform::AppKit

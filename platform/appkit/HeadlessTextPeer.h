#pragma once

#include "platform/appkit/HeadlessViewPeer.h"

#include <string>

namespace Platform::AppKit {

class HeadlessConsole;

// Prints a text when it changes to something other than empty.
class HeadlessTextPeer : public HeadlessViewPeer {
public:
    // console: the backend's, which outlives every peer.
    explicit HeadlessTextPeer(HeadlessConsole& console) : console_(console) {}

    void ShowText(const TextLook& look) override;

private:
    HeadlessConsole& console_;
    std::string text_;
};

}  // namespace Platform::AppKit

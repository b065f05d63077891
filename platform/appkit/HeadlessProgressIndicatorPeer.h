#pragma once

#include "platform/appkit/HeadlessViewPeer.h"

namespace Platform::AppKit {

class HeadlessConsole;

// Prints a determinate bar's whole percent when it changes (and when it comes on screen above 0).
class HeadlessProgressIndicatorPeer : public HeadlessViewPeer {
public:
    // console: the backend's, which outlives every peer.
    explicit HeadlessProgressIndicatorPeer(HeadlessConsole& console) : console_(console) {}

    void ShowProgressIndicator(const ProgressIndicatorLook& look) override;

private:
    HeadlessConsole& console_;
    bool shown_ = false;
    int percent_ = 0;
};

}  // namespace Platform::AppKit

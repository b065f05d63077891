#pragma once

#include "platform/appkit/GtkViewPeer.h"

namespace Platform::AppKit {

// A block of text: a label, one line per line of text.
class GtkTextPeer : public GtkViewPeer {
public:
    GtkTextPeer();

    void ShowText(const TextLook& look) override;
};

}  // namespace Platform::AppKit

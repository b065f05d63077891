#pragma once

#include "platform/foundation/NSObject.h"

namespace Platform::AppKit {

class NSWindow;

class NSWindowDelegate : public Foundation::NSObject {
public:
    // Asked when the user (or performClose) wants to close the window; false keeps it open.
    virtual bool windowShouldClose(NSWindow& sender) {
        (void)sender;
        return true;
    }
};

}  // namespace Platform::AppKit

#pragma once

#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSObject.h"

namespace Platform::AppKit {

class NSApplicationDelegate : public Foundation::NSObject {
public:
    // Called on the main thread when the application loop starts, before any event.
    virtual void applicationDidFinishLaunching(const Foundation::NSNotification& notification) {
        (void)notification;
    }
};

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/NSApplication.h"
#include "platform/foundation/NSObject.h"

namespace Quillnote::Html::Mac::Installer {

class NSApplicationExtensions {
public:
    NSApplicationExtensions() = delete;

    // Stops the application loop and makes run() return at once, even when no other event
    // arrives. Main thread only; the sender must not be null.
    static void StopAndWake(Platform::AppKit::NSApplication& application, Platform::Foundation::NSObject* sender);
};

}  // namespace Quillnote::Html::Mac::Installer

#pragma once

#include "platform/appkit/NSRunningApplication.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

#include <memory>
#include <vector>

namespace Platform::AppKit {

class NSWorkspace : public Foundation::NSObject {
public:
    static std::shared_ptr<NSWorkspace> sharedWorkspace();

    // Hands the URL (a mailto: link, a web address...) to the desktop's opener, xdg-open found
    // through PATH, started in a session of its own and not waited for. False when the URL is
    // null or the opener cannot be started.
    bool openURL(const std::shared_ptr<Foundation::NSURL>& url);

    // The processes (that we may inspect) whose executable lies in "X.app/Contents/MacOS/", in
    // order of process id, each with the bundle's identifier from "X.app/Contents/Info.plist".
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const;
};

}  // namespace Platform::AppKit

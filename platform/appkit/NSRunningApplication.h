#pragma once

#include "platform/foundation/NSObject.h"

#include <optional>
#include <string>

namespace Platform::AppKit {

// A process whose executable lies in an application bundle ("X.app/Contents/MacOS/").
class NSRunningApplication : public Foundation::NSObject {
public:
    NSRunningApplication(int processIdentifier, std::string bundlePath, std::string executablePath,
                         std::optional<std::string> bundleIdentifier, std::string localizedName)
        : processIdentifier_(processIdentifier),
          bundlePath_(std::move(bundlePath)),
          executablePath_(std::move(executablePath)),
          bundleIdentifier_(std::move(bundleIdentifier)),
          localizedName_(std::move(localizedName)) {}

    int processIdentifier() const { return processIdentifier_; }
    const std::string& bundlePath() const { return bundlePath_; }
    const std::string& executablePath() const { return executablePath_; }
    // CFBundleIdentifier of the bundle's Info.plist; nullopt when it has none.
    const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
    // CFBundleName, else the bundle's file name without ".app".
    const std::string& localizedName() const { return localizedName_; }

private:
    int processIdentifier_;
    std::string bundlePath_;
    std::string executablePath_;
    std::optional<std::string> bundleIdentifier_;
    std::string localizedName_;
};

}  // namespace Platform::AppKit

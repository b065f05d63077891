#pragma once

#include <string>

namespace Platform::Tools {

// Opens an application bundle the way the Finder would: reads CFBundleExecutable from
// Contents/Info.plist (XML or binary) and starts Contents/MacOS/<that> on its own, in a
// new session with its standard streams on /dev/null, without waiting for it.
class BundleLauncher {
public:
    explicit BundleLauncher(std::string bundlePath);

    // The bundle's executable; throws ToolError when the bundle names none or it is missing.
    std::string ExecutablePath() const;

    // Starts the executable and returns once it runs. Throws ToolError when it cannot start.
    void Launch() const;

private:
    std::string bundlePath_;
};

} // namespace Platform::Tools

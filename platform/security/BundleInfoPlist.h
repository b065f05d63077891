#pragma once

#include <string>

namespace Platform::Security {

// What code signing reads from a bundle's Contents/Info.plist.
class BundleInfoPlist {
public:
    BundleInfoPlist() = delete;

    // The text under key at the top of the bundle's Contents/Info.plist; "" when there is no such
    // file, it is no property list with a dictionary at its top, or the key names no text. Raises
    // the file errors of reading an Info.plist that is there.
    static std::string StringValue(const std::string& bundlePath, const char* key);
};

}  // namespace Platform::Security

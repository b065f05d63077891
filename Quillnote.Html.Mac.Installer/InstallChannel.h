#pragma once

#include <string>

namespace Quillnote::Html::Mac::Installer {

// The release channel an installer installs from, told by the file name of its bundle, so that
// a renamed copy of the one installer serves every channel.
class InstallChannel {
public:
    InstallChannel() = delete;

    // "Beta" when the bundle's name without its extension contains "-beta" (any case), else
    // "Testing" when it contains "-testing", else "Live".
    static std::string FromBundlePath(const std::string& bundlePath);
};

}  // namespace Quillnote::Html::Mac::Installer

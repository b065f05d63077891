/*
 * Picks the release channel from the installer bundle's own file name.
 */
#include "Quillnote.Html.Mac.Installer/InstallChannel.h"

#include "platform/runtime/Path.h"
#include "platform/runtime/Text.h"


namespace Quillnote::Html::Mac::Installer {

std::string InstallChannel::FromBundlePath(const std::string& bundlePath) {
    // The last component, as for a folder written with a trailing "/".
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string name = Platform::Runtime::Path::GetFileNameWithoutExtension(path);

    // Beta is checked before testing, so "Setup-Beta-Testing.app" gives "Beta". The trailing slash
    // was stripped, so "X-testing.app/" gives "Testing".
    if (Platform::Runtime::Text::ContainsIgnoringCase(name, "-beta")) return "Beta";
    if (Platform::Runtime::Text::ContainsIgnoringCase(name, "-testing")) return "Testing";
    return "Live";
}

}  // namespace Quillnote::Html::Mac::Installer

#include "Quillnote.Html.Mac.Installer/InstallChannel.h"

#include "platform/runtime/Path.h"

#include <algorithm>
#include <cctype>

namespace Quillnote::Html::Mac::Installer {

namespace {

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
    auto equalIgnoringCase = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), equalIgnoringCase) != text.end();
}

}  // namespace

std::string InstallChannel::FromBundlePath(const std::string& bundlePath) {
    // The last component, as for a folder written with a trailing "/".
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string name = Platform::Runtime::Path::GetFileNameWithoutExtension(path);

    if (ContainsIgnoringCase(name, "-beta")) return "Beta";
    if (ContainsIgnoringCase(name, "-testing")) return "Testing";
    return "Live";
}

}  // namespace Quillnote::Html::Mac::Installer

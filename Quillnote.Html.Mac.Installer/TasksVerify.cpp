#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Files;
using Platform::Runtime::InvalidDataException;
using Platform::Runtime::Path;

namespace {

[[noreturn]] void Refuse(const std::string& packageName, const std::string& what,
                         std::exception_ptr inner = nullptr) {
    throw InvalidDataException(packageName + " holds no application bundle: " + what, std::move(inner));
}

// The bundle can be opened: its Info.plist names the executable that is started.
void VerifyIsApplicationBundle(const std::string& bundle, const std::string& packageName) {
    const std::string infoPlist = Path::Combine(bundle, "Contents/Info.plist");
    if (!Files::FileExists(infoPlist)) Refuse(packageName, "Contents/Info.plist is missing");
    std::string data;
    try {
        data = Files::ReadAllText(infoPlist);
    } catch (const Platform::Runtime::Exception& error) {
        // Even a refused read: an access-denied error would ask for the administrator's password.
        Refuse(packageName, "Contents/Info.plist cannot be read: " + error.Message(), std::current_exception());
    }
    const auto info = Platform::Foundation::NSBundle::InfoDictionaryFromData(data);
    if (!info) Refuse(packageName, "Contents/Info.plist is no property list with a dictionary at its top");
    const auto executable = info->find("CFBundleExecutable");
    if (executable == info->end() || executable->second.empty())
        Refuse(packageName, "Contents/Info.plist names no executable (CFBundleExecutable)");
    const std::string& name = executable->second;
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        Refuse(packageName, "the executable that Contents/Info.plist names, '" + name + "', is no file name");
    if (!Files::FileExists(Path::Combine(bundle, "Contents/MacOS/" + name)))
        Refuse(packageName, "Contents/MacOS/" + name + ", the executable that Contents/Info.plist names, is missing");
}

}  // namespace

void Tasks::VerifyNewBundle(const std::string& newBundlePath, const std::string& packagePath) {
    const std::string packageName = Path::GetFileName(packagePath);
    VerifyIsApplicationBundle(newBundlePath, packageName);
}

}  // namespace Quillnote::Html::Mac::Installer

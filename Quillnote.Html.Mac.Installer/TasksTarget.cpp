#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Text.h"

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Files;
using Platform::Runtime::Path;
using Platform::Runtime::Text;

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// True when path is folder or lies below it, comparing the text as it is or ignoring case.
bool IsAtOrBelow(const std::string& path, const std::string& folder, bool ignoreCase) {
    if (path.size() < folder.size()) return false;
    std::string_view head(path.data(), folder.size());
    if (ignoreCase ? !Text::EqualsIgnoringCase(head, folder) : head != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

}  // namespace

std::optional<std::string> Tasks::ResolveInApplicationsFolder(const std::string& bundlePath,
                                                              const std::string& applicationsFolder) {
    if (bundlePath.empty() || bundlePath.front() != '/') return std::nullopt;
    const std::string path = WithoutTrailingSeparators(bundlePath);
    const std::string name = Path::GetFileName(path);
    if (name.empty() || name == "." || name == "..") return std::nullopt;

    // The parent as the disk has it: a text test alone lets "/Applications/../x" or a link
    // inside the folder lead anywhere.
    std::string parent;
    try {
        parent = Files::GetRealPath(Path::GetDirectoryName(path));
    } catch (const Platform::Runtime::Exception&) {
        return std::nullopt;
    }
    const std::string folder = WithoutTrailingSeparators(applicationsFolder);
    if (IsAtOrBelow(parent, folder, false)) return Path::Combine(parent, name);
    // On a case-sensitive disk another spelling names another folder, unless it is this one.
    if (IsAtOrBelow(parent, folder, true) && Files::IsSameFile(parent.substr(0, folder.size()), folder))
        return Path::Combine(parent, name);
    return std::nullopt;
}

std::string Tasks::UpdateTarget(const std::optional<std::string>& appPath, const std::string& applicationsFolder) {
    if (appPath) {
        if (auto resolved = ResolveInApplicationsFolder(*appPath, applicationsFolder)) return *resolved;
    }
    return Constants::InstalledAppPath;
}

std::string Tasks::ApplyTarget(const std::optional<std::string>& target, const std::string& applicationsFolder) {
    // The first instance passes the installed path, or an update's target that passed the same test.
    if (!target) throw Platform::Runtime::MissingArgumentException("TARGET_APP_PATH");
    if (*target == Constants::InstalledAppPath) return *target;
    if (auto resolved = ResolveInApplicationsFolder(*target, applicationsFolder)) return *resolved;
    throw Platform::Runtime::ArgumentException(
        "Refusing to replace '" + *target + "': it does not lie in " + applicationsFolder + ".", "TARGET_APP_PATH");
}

}  // namespace Quillnote::Html::Mac::Installer

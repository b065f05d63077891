/*
 * Locates the product folder by taking the first application-support folder, appending
 * "Quillnote", then converting through Uri to a full local path with trailing slashes stripped.
 */
#include "updater-library/Updater.h"

#include "platform/foundation/NSPathUtilities.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Uri.h"

namespace Quillnote::Updater {

using namespace Platform::Runtime;

std::string Updater::RootFolderPath() { return NormalizePath(Path::Combine(LocalApplicationDataFolder(), "Quillnote")); }

std::string Updater::NormalizePath(const std::string& path) {
    std::string full = Path::GetFullPath(Uri(path).LocalPath());
    while (!full.empty() && full.back() == '/') full.pop_back();
    return full;
}

std::string Updater::LocalApplicationDataFolder() {
    using namespace Platform::Foundation;
    auto folders = NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask);
    // An unreadable or absent folder yields an empty string.
    return !folders.empty() && Files::DirectoryReadable(folders.front()) ? folders.front() : std::string();
}

}  // namespace Quillnote::Updater

#include "updater-library/Updater.h"

#include "platform/runtime/Environment.h"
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
    std::string folder = Path::Combine(Environment::HomeFolder(), "Library/Application Support");
    return Files::DirectoryExists(folder) ? folder : std::string();
}

}  // namespace Quillnote::Updater

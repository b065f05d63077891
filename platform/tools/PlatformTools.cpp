/*
 * Maps a macOS tool path to a substitute executable when one is present, looking first in the
 * Helpers folder of the running .app bundle and then in the folder named by an environment
 * variable. Both folders are worked out again on every call, so a change to the variable or the
 * bundle counts at once. A path not in the table, or one with no file found, comes back unchanged.
 */
#include "platform/tools/PlatformTools.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"

#include <array>
#include <string_view>
#include <utility>

namespace Platform::Tools {

using Platform::Runtime::Environment;
using Platform::Runtime::Files;
using Platform::Runtime::Path;

const char* const PlatformTools::HelpersOverrideVariable = "QUILLNOTE_HELPERS_DIR";

namespace {

// The macOS tools that may have a stand-in, and the stand-in's file name. The bundle ships no
// systemextensionsctl.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> StandIns{{
    {"/usr/bin/ditto", "ditto"},
    {"/usr/bin/osascript", "osascript"},
    {"/usr/bin/open", "open"},
    {"open", "open"},
    {"/usr/bin/systemextensionsctl", "systemextensionsctl"},
}};

// <bundle>.app/Contents/Helpers when this executable is <bundle>.app/Contents/MacOS/<name> and
// the folder exists; "" otherwise.
std::string BundleHelpersFolder() {
    std::string macOS = Path::GetDirectoryName(Environment::ProcessPath());
    // Each check climbs one level: for /x/Tool.app/Contents/MacOS/tool this sees MacOS, then
    // Contents, then /x/Tool.app.
    if (Path::GetFileName(macOS) != "MacOS") return {};
    std::string contents = Path::GetDirectoryName(macOS);
    if (Path::GetFileName(contents) != "Contents") return {};
    if (!Path::GetDirectoryName(contents).ends_with(".app")) return {};
    std::string helpers = Path::Combine(contents, "Helpers");
    return Files::DirectoryExists(helpers) ? helpers : std::string();
}

std::string OverrideFolder() {
    auto folder = Environment::GetVariable(PlatformTools::HelpersOverrideVariable);
    return folder ? *folder : std::string();
}

}  // namespace

std::string PlatformTools::Resolve(const std::string& macPath) {
    for (const auto& [path, name] : StandIns) {
        if (path != macPath) continue;
        // The bundle folder is tried before the override; an empty result means that source is
        // absent and is skipped.
        for (const std::string& folder : {BundleHelpersFolder(), OverrideFolder()}) {
            if (folder.empty()) continue;
            std::string candidate = Path::Combine(folder, std::string(name));
            if (Files::FileExists(candidate)) return candidate;
        }
        // Each path appears once in the table, so the search ends at the first match whether or
        // not a file was found.
        break;
    }
    return macPath;
}

std::string PlatformTools::HelpersFolder() {
    std::string folder = BundleHelpersFolder();
    // Same order as Resolve, but no tool file is checked; the bundle folder is returned only if it
    // exists, while the override folder is returned as set.
    return folder.empty() ? OverrideFolder() : folder;
}

}  // namespace Platform::Tools

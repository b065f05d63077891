#pragma once

// Fixtures shared by the installer's tests: private folders, fake tools written as shell
// scripts, environment overrides, and the flow breadcrumbs read back from the report scope.

#include "platform/runtime/Environment.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/TimeSpan.h"
#include "platform/sentry/Breadcrumb.h"
#include "platform/sentry/Scope.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quillnote::Html::Mac::Installer::Testing {

// A folder for one test, which children that run as another user can read.
struct TempFolder : Quillnote::Testing::TempFolder {
    TempFolder() { LetEveryoneRead(); }
};

// Writes an executable "/bin/sh" script with the given body.
inline void WriteScript(const std::string& path, const std::string& body) {
    Platform::Runtime::Files::CreateDirectory(Platform::Runtime::Path::GetDirectoryName(path));
    Platform::Runtime::Files::WriteAllText(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
}

// A single-quoted shell word.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Environment overrides for one test.
using ::ScopedVariable;

// The stand-in tools built with the tree.
inline std::string StandInTool(const std::string& name) {
    return Platform::Runtime::Path::Combine(QUILLNOTE_TOOLS_BIN_DIR, name);
}

// A small application bundle whose version file tells which one it is.
void MakeBundle(const std::string& folder, const std::string& version);
// How MakePackage packs the bundle: its content at the top level, or with keepParent the
// bundle's own folder around it; signed with the test identity as the product, or not.
struct PackageOptions {
    bool keepParent = false;
    bool sign = true;
};
// An update package holding MakeBundle(version), made with the ditto stand-in.
void MakePackage(const std::string& path, const std::string& version, PackageOptions options = {});
// The version file's text of the bundle at folder; "" when there is none.
std::string BundleVersion(const std::string& folder);

// True once the process is gone, or only a zombie is left of it, within the limit.
bool ProcessEnded(int pid, Platform::Runtime::TimeSpan within);

// The breadcrumbs on the global report scope of the current client (none after ClearBreadcrumbs).
std::vector<Platform::Sentry::Breadcrumb> RecordedBreadcrumbs();
// Only their messages, in order.
std::vector<std::string> RecordedMessages();
// Starts a fresh report client whose scope is empty.
void ClearBreadcrumbs();
// The entries of a context on the global report scope (empty when there is none).
Platform::Sentry::ContextEntries RecordedContext(const std::string& name);

}  // namespace Quillnote::Html::Mac::Installer::Testing

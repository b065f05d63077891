/*
 * Runs an update started from the application. It reads the application's path and process ID from
 * the environment, waits for that process to exit, then applies the downloaded package with
 * elevation to the resolved target. It also records which application to launch when the installer
 * exits.
 */
#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "Quillnote.Html.Mac.Installer/Step.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Text.h"
#include "updater-library/Updater.h"

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Environment;

// Null both when the variable is absent and when its text is no 32-bit integer, so a bad ID skips
// the wait.
std::optional<std::int32_t> Tasks::ParseProcessId(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Platform::Runtime::Text::TryParseInt32(*text);
}

std::string Tasks::PackageFilePath() {
    return Platform::Runtime::Path::Combine(Quillnote::Updater::Updater::RootFolderPath(), "Update.qnpkg");
}

void Tasks::Update(const std::string& currentAdminUser) { Update(currentAdminUser, Limits{}); }

void Tasks::Update(const std::string& currentAdminUser, const Limits& limits) {
    auto appPath = Environment::GetVariable("APP_PATH");
    auto appPid = Environment::GetVariable("APP_PID");

    Step::SetContext("Update", {{"OriginAppPath", appPath}, {"OriginAppPidString", appPid}});

    auto tryWaitForOriginAppToClose = [&] {
        auto pid = ParseProcessId(appPid);
        if (!pid) return;
        Step::Run("Wait for app to exit", [&] {
            std::unique_ptr<Platform::Runtime::Process> process;
            try {
                process = Platform::Runtime::Process::GetProcessById(*pid);
            } catch (const Platform::Runtime::ArgumentException&) {
                Step::Breadcrumb("App already exited", Platform::Sentry::SentryLevel::Info);
                return;
            }
            if (!process->WaitForExit(limits.OriginAppExit)) {
                throw Platform::Runtime::Exception("Timed out waiting for the main application to exit.");
            }
        });
    };
    tryWaitForOriginAppToClose();

    // A path outside the Applications folder, or no path at all, falls back to the installed path.
    std::string target = UpdateTarget(appPath);
    try {
        ApplyWithElevation(target, PackageFilePath(), currentAdminUser, limits);
        Program::SetAppPathToLaunchOnExit(target);
    } catch (...) {
        // On failure the original application is relaunched, not the target, before the error
        // propagates.
        Program::SetAppPathToLaunchOnExit(appPath.value_or(Constants::InstalledAppPath));
        throw;
    }
}

}  // namespace Quillnote::Html::Mac::Installer

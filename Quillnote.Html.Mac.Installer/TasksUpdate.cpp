#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "Quillnote.Html.Mac.Installer/Step.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Process.h"
#include "platform/sentry/SentrySdk.h"
#include "updater-library/Updater.h"

#include <cctype>
#include <charconv>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Environment;
using Platform::Runtime::TimeSpan;
using Platform::Sentry::SentrySdk;

namespace {

const std::string kApplicationsFolder = "/Applications/";

bool StartsWithIgnoringAsciiCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::int32_t> Tasks::ParseProcessId(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view view = *text;
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) view.remove_prefix(1);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back()))) view.remove_suffix(1);
    // One sign at most: with its "+" gone, "+-5" would read as -5.
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
        if (!view.empty() && view.front() == '-') return std::nullopt;
    }
    if (view.empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc{} || end != view.data() + view.size()) return std::nullopt;
    return value;
}

std::string Tasks::PackageFilePath() {
    return Platform::Runtime::Path::Combine(Quillnote::Updater::Updater::RootFolderPath(), "Update.qnpkg");
}

std::string Tasks::UpdateTarget(const std::optional<std::string>& appPath) {
    if (appPath && StartsWithIgnoringAsciiCase(*appPath, kApplicationsFolder)) return *appPath;
    return Constants::InstalledAppPath;
}

void Tasks::Update(const std::string& currentAdminUser) { Update(currentAdminUser, Limits{}); }

void Tasks::Update(const std::string& currentAdminUser, const Limits& limits) {
    auto appPath = Environment::GetVariable("APP_PATH");
    auto appPid = Environment::GetVariable("APP_PID");

    SentrySdk::ConfigureScope([&](Platform::Sentry::Scope& scope) {
        scope.SetContext("Update", {{"OriginAppPath", appPath}, {"OriginAppPidString", appPid}});
    });

    auto tryWaitForOriginAppToClose = [&] {
        auto pid = ParseProcessId(appPid);
        if (!pid) return;
        Step::Run("Wait for app to exit", [&] {
            std::unique_ptr<Platform::Runtime::Process> process;
            try {
                process = Platform::Runtime::Process::GetProcessById(*pid);
            } catch (const Platform::Runtime::ArgumentException&) {
                SentrySdk::AddBreadcrumb("App already exited", "flow", Platform::Sentry::SentryLevel::Info);
                return;
            }
            if (!process->WaitForExit(limits.OriginAppExit)) {
                throw Platform::Runtime::Exception("Timed out waiting for the main application to exit.");
            }
        });
    };
    tryWaitForOriginAppToClose();

    std::string target = UpdateTarget(appPath);
    try {
        ApplyWithElevation(target, PackageFilePath(), currentAdminUser, limits);
        Program::SetAppPathToLaunchOnExit(target);
    } catch (...) {
        Program::SetAppPathToLaunchOnExit(appPath.value_or(Constants::InstalledAppPath));
        throw;
    }
}

}  // namespace Quillnote::Html::Mac::Installer

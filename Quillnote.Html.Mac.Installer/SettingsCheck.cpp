/*
 * Turns the environment settings of a run into readable problem lines and prints them to standard
 * error. Apply mode checks the target, package and administrator settings. The other modes check
 * whether the package folder can be used, and update mode also checks APP_PATH, APP_PID and the
 * package file. Every mode checks the DSN setting. Most checks call the same Tasks validators that
 * the run itself uses, so the lines follow the run's own rules.
 */
#include "Quillnote.Html.Mac.Installer/SettingsCheck.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/sentry/Dsn.h"
#include "updater-library/Updater.h"

#include <cstdio>
#include <optional>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Environment;

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void CheckApplySettings(std::vector<std::string>& lines) {
    auto target = Environment::GetVariable("TARGET_APP_PATH");
    // Only a missing variable is reported here. An empty or unacceptable value is left to
    // ApplyTarget, whose ArgumentException becomes the refusal line.
    if (!target) {
        lines.push_back("TARGET_APP_PATH is not set: apply mode replaces the bundle it names.");
    } else {
        try {
            // Called only for its exception; the resolved path it returns is thrown away.
            Tasks::ApplyTarget(target);
        } catch (const Platform::Runtime::ArgumentException&) {
            lines.push_back("TARGET_APP_PATH " + Quoted(*target) + " is refused: it does not lie in " +
                            Constants::ApplicationsFolder + ".");
        }
    }

    auto package = Environment::GetVariable("PACKAGE_PATH");
    // Unlike TARGET_APP_PATH, an empty value counts as unset here.
    if (!package || package->empty()) {
        lines.push_back("PACKAGE_PATH is not set: apply mode installs the package it names.");
    } else if (!Platform::Runtime::Files::FileExists(*package)) {
        lines.push_back("PACKAGE_PATH " + Quoted(*package) + " names no file.");
    }

    // Missing or empty means no administrator to give the new bundle to.
    auto adminUser = Environment::GetVariable("CURRENT_ADMIN_USER");
    // Only a non-empty name that the system does not know is a problem.
    if (adminUser && !adminUser->empty() && !Environment::UserExists(*adminUser)) {
        lines.push_back("CURRENT_ADMIN_USER " + Quoted(*adminUser) +
                        " names no user of this system: the new bundle cannot be given to them.");
    }
}

// Why the package folder cannot be used, in terms of the setting that places it; nullopt when it can.
std::optional<std::string> PackageFolderProblem() {
    // If the updater library can give its root folder, there is nothing to report. Otherwise the
    // checks below look for the setting to blame, in the order XDG_DATA_HOME, HOME, then the user
    // database.
    try {
        Quillnote::Updater::Updater::RootFolderPath();
        return std::nullopt;
    } catch (const Platform::Runtime::Exception&) {
    }
    const std::string keeps = ": the installer keeps its package there.";
    auto dataHome = Environment::GetVariable("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is blamed; a relative or missing one falls through to the
    // HOME checks.
    if (dataHome && dataHome->starts_with('/'))
        return "XDG_DATA_HOME " + Quoted(*dataHome) + " is no folder that can be read" + keeps;
    auto home = Environment::GetVariable("HOME");
    // An empty HOME is treated like an unset one.
    if (!home || home->empty()) {
        // The user database's home stands in for it.
        std::string fallback = Environment::HomeFolder();
        if (fallback.empty())
            return "HOME is not set, and the user database names no home folder: the installer keeps its package in "
                   "~/.local/share.";
        return "HOME is not set, and " + fallback + "/.local/share (in the home folder of the user database) cannot be read" +
               keeps;
    }
    if (!home->starts_with('/'))
        return "HOME " + Quoted(*home) + " is not an absolute path: the installer keeps its package in ~/.local/share.";
    return "HOME " + Quoted(*home) + " holds no folder .local/share that can be read" + keeps;
}

void CheckUpdateSettings(std::vector<std::string>& lines) {
    auto appPath = Environment::GetVariable("APP_PATH");
    // An unset APP_PATH is no problem, because UpdateTarget then takes the installed path.
    if (appPath && !Tasks::ResolveInApplicationsFolder(*appPath, Constants::ApplicationsFolder)) {
        lines.push_back("APP_PATH " + Quoted(*appPath) + " is refused: it does not lie in " +
                        Constants::ApplicationsFolder + ", so the update goes to " + Constants::InstalledAppPath + ".");
    }
    auto appPid = Environment::GetVariable("APP_PID");
    // An unset APP_PID is no problem; only text that ParseProcessId rejects, such as "abc", is
    // reported.
    if (appPid && !Tasks::ParseProcessId(appPid)) {
        lines.push_back("APP_PID " + Quoted(*appPid) +
                        " is not a process id: the update does not wait for the application to quit.");
    }
}

}  // namespace

std::vector<std::string> SettingsCheck::Problems(InstallerMode mode) {
    std::vector<std::string> lines;
    // Apply mode skips the package-folder check, because its package comes from PACKAGE_PATH.
    if (mode == InstallerMode::Apply) {
        CheckApplySettings(lines);
    } else {
        if (mode == InstallerMode::Update) CheckUpdateSettings(lines);
        // The missing-package line is only added when the folder itself is usable, so one cause
        // gives one line.
        if (auto problem = PackageFolderProblem()) {
            lines.push_back(*problem);
        } else if (mode == InstallerMode::Update && !Platform::Runtime::Files::FileExists(Tasks::PackageFilePath())) {
            lines.push_back("There is no update package at " + Tasks::PackageFilePath() +
                            ": update mode installs the package that the application leaves there.");
        }
    }

    // An empty value means the built-in DSN; any other that does not parse turns reporting off.
    auto dsn = Environment::GetVariable("QUILLNOTE_SENTRY_DSN");
    // For example, "abc" fails to parse and adds one line.
    if (dsn && !dsn->empty() && !Platform::Sentry::Dsn::Parse(*dsn)) {
        lines.push_back("QUILLNOTE_SENTRY_DSN " + Quoted(*dsn) +
                        " is not a DSN (https://KEY@HOST/PROJECT): no error report is sent.");
    }
    return lines;
}

void SettingsCheck::Tell(InstallerMode mode) {
    for (const auto& line : Problems(mode)) std::fprintf(stderr, "Quillnote Installer: %s\n", line.c_str());
}

}  // namespace Quillnote::Html::Mac::Installer

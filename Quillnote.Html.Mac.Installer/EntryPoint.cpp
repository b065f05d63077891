/*
 * Runs one installer process from start to end. Main first resets the inherited child-signal state
 * and reads the mode. For every mode but apply, it then creates the application object and routes
 * downloads through the platform handler. It starts error reporting, records whether the user is
 * root or an administrator, tags the scope and dispatches: update and install run the application
 * loop, and apply runs inline. Whatever happened, it then closes reporting, may start the relaunch
 * script and rethrows any failure.
 */
#include "Quillnote.Html.Mac.Installer/EntryPoint.h"

#include "Quillnote.Html.Mac.Installer/AppDelegate.h"
#include "Quillnote.Html.Mac.Installer/InstallerMode.h"
#include "Quillnote.Html.Mac.Installer/NSApplicationExtensions.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "Quillnote.Html.Mac.Installer/SentryEnvironment.h"
#include "Quillnote.Html.Mac.Installer/SettingsCheck.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/appkit/NSApplication.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Environment.h"
#include "platform/sentry/SentrySdk.h"
#include "updater-library/Downloader.h"

#include <exception>
#include <memory>

namespace Quillnote::Html::Mac::Installer {

using Platform::AppKit::NSApplication;
using Platform::Runtime::Environment;
using Platform::Sentry::SentryLevel;
using Platform::Sentry::SentrySdk;

namespace {
// Tag values are capitalized: "True" or "False".
const char* TrueOrFalse(bool value) { return value ? "True" : "False"; }
}  // namespace

void EntryPoint::RunApply(int& exitStatus) {
    auto target = Environment::GetVariable("TARGET_APP_PATH");
    auto package = Environment::GetVariable("PACKAGE_PATH");
    auto adminUser = Environment::GetVariable("CURRENT_ADMIN_USER");
    try {
        // As root, only ever inside the applications folder: whatever else TARGET_APP_PATH names is
        // refused before anything there is touched.
        Tasks::Apply(Tasks::ApplyTarget(target), package.value_or(""), adminUser.value_or(""));
        SentrySdk::CaptureMessage("Apply successful", SentryLevel::Info);
    } catch (...) {
        SentrySdk::CaptureException(std::current_exception());
        // The failure is reported and becomes exit status 1, which Main returns.
        exitStatus = 1;
    }
}

void EntryPoint::RunUpdate() {
    auto application = NSApplication::sharedApplication();
    // The update runs on a worker while the main thread sits in run(). The worker's last act stops
    // the loop, so run() returns and Main reaches its clean-up.
    Platform::Runtime::Async::Run([application] {
        try {
            std::string adminUser = Program::CurrentAdminUser();
            Tasks::Update(adminUser);
            SentrySdk::CaptureMessage("Update successful", SentryLevel::Info);
        } catch (...) {
            SentrySdk::CaptureException(std::current_exception());
        }
        // Handed to the main thread without waiting for it.
        application->performSelectorOnMainThread(
            [application] { NSApplicationExtensions::StopAndWake(*application, application.get()); }, false);
    });
    application->run();
}

void EntryPoint::RunInstall() {
    auto application = NSApplication::sharedApplication();
    auto appDelegate = std::make_shared<AppDelegate>();
    // This reads the facts Main stored just before, so it is empty unless the user was found to be
    // an administrator.
    appDelegate->SetCurrentAdminUser(Program::CurrentAdminUser());
    application->setDelegate(appDelegate);
    application->run();
}

int EntryPoint::Main() {
    Program::StartupFacts facts;
    // This is done first, before any child process is started; what was inherited is kept for the
    // sigchld tag.
    Program::ResetChildSignal(facts.SigchldWasIgnored, facts.SigchldWasBlocked);
    facts.Mode = InstallerModes::Parse(Environment::GetVariable("INSTALLER_MODE"));
    // The facts are stored now so the mode is known, and stored again below once the user facts
    // are filled in.
    Program::SetFacts(facts);
    // Someone who started us by hand learns here what the reports alone would say.
    SettingsCheck::Tell(facts.Mode);

    if (facts.Mode != InstallerMode::Apply) {
        // The application object is made once, on the main thread, before any window.
        NSApplication::sharedApplication();
        // Every download of the process goes over the platform's URL-loading system.
        Quillnote::Updater::Downloader::UseHandler(UpdateDownloadHandler::Create());
    }

    int exitStatus = 0;
    Platform::Sentry::SentryOptions options;
    options.Dsn = SentryEnvironment::Dsn();
    options.Environment = SentryEnvironment::OfThisBuild();
    options.AutoSessionTracking = true;
    options.IsGlobalModeEnabled = true;
    auto reporting = SentrySdk::Init(std::move(options));

    std::exception_ptr failure;
    try {
        facts.UserIsRoot = Environment::EffectiveUserName() == "root";
        // Root is never also counted as an administrator; the group check runs only for other
        // users.
        facts.UserIsAdmin = !facts.UserIsRoot && Program::IsUserAdmin();
        Program::SetFacts(facts);

        SentrySdk::ConfigureScope([&facts](Platform::Sentry::Scope& scope) {
            scope.SetTag("component", "installer");
            scope.SetTag("installer_mode", InstallerModes::TagValue(facts.Mode));
            scope.SetTag("is_admin", TrueOrFalse(facts.UserIsAdmin));
            scope.SetTag("is_root", TrueOrFalse(facts.UserIsRoot));
            scope.SetTag("sigchld", Program::SigchldTag(facts.SigchldWasIgnored, facts.SigchldWasBlocked));
        });

        switch (facts.Mode) {
            case InstallerMode::Update: RunUpdate(); break;
            case InstallerMode::Apply: RunApply(exitStatus); break;
            default: RunInstall(); break;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Clean-up, whatever happened above.
    reporting.Close();
    // Update mode always starts the relaunch script and asks it to remove the installer. Other
    // modes start it only when an application was set to open.
    bool update = facts.Mode == InstallerMode::Update;
    if (update || Program::AppPathToLaunchOnExit()) Program::ScheduleSelfDestructAndLaunch(update);

    // A failure escapes only after reporting is closed and the script has been started.
    if (failure) std::rethrow_exception(failure);
    return exitStatus;
}

}  // namespace Quillnote::Html::Mac::Installer

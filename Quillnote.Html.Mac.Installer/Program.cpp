/*
 * Holds the run's process-wide state and the steps around its start and end. Start-up facts live
 * in one global that EntryPoint::Main writes before workers start. The path to open on exit has
 * its own lock. At start, ResetChildSignal undoes an inherited ignored or blocked SIGCHLD. At end,
 * ScheduleSelfDestructAndLaunch starts a detached shell that waits for this process to exit, may
 * delete the staged installer, and opens the chosen application.
 */
#include "Quillnote.Html.Mac.Installer/Program.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/tools/PlatformTools.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Signals.h"

#include <mutex>
#include <sstream>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::Environment;
using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Runtime::Signals;
using Platform::Runtime::TimeSpan;
using Platform::Tools::PlatformTools;

namespace {

// Written by EntryPoint::Main before any worker starts, read-only afterwards.
Program::StartupFacts g_facts;

std::mutex g_launchPathLock;
std::optional<std::string> g_appPathToLaunchOnExit;  // guarded by g_launchPathLock

}  // namespace

// The script polls every 0.1 seconds until process PID is gone. Each later step runs only when its
// variable is non-empty.
const char* const Program::RelaunchScript =
    "while kill -0 $PID 2>/dev/null; do sleep 0.1; done;\n"
    "[ -n \"$CLEANUP_PATH\" ] && rm -rf \"$CLEANUP_PATH\";\n"
    "[ -n \"$LAUNCH_PATH\" ] && open \"$LAUNCH_PATH\"";

const Program::StartupFacts& Program::Facts() { return g_facts; }

void Program::SetFacts(const StartupFacts& facts) { g_facts = facts; }

std::intptr_t Program::SetSignalHandler(int signalNumber, std::intptr_t handler) {
    return Signals::SetHandler(signalNumber, handler);
}

int Program::SetSignalMask(int how, std::uint32_t set, std::uint32_t& previousSet) {
    return Signals::SetMask(how, set, previousSet);
}

void Program::ResetChildSignal(bool& wasIgnored, bool& wasBlocked) {
    const int child = Signals::ChildSignal();
    std::intptr_t previous = SetSignalHandler(child, Signals::DefaultHandler);
    wasIgnored = previous == Signals::IgnoreHandler;
    // Only an inherited "ignore" is changed; anything else goes back as it was.
    if (!wasIgnored) SetSignalHandler(child, previous);

    std::uint32_t previousSet = 0;
    // Unblocking happens either way, and the previous mask tells whether the signal was blocked. A
    // failing call counts as not blocked.
    int result = SetSignalMask(Signals::Unblock, Signals::MaskOf(child), previousSet);
    wasBlocked = result == 0 && (previousSet & Signals::MaskOf(child)) != 0;
}

std::string Program::SigchldTag(bool wasIgnored, bool wasBlocked) {
    if (wasIgnored && wasBlocked) return "ignored,blocked";
    if (wasIgnored) return "ignored";
    if (wasBlocked) return "blocked";
    return "default";
}

bool Program::IsUserAdmin() { return IsUserAdmin("id", TimeSpan::FromMilliseconds(2000)); }

bool Program::IsUserAdmin(const std::string& idProgram, TimeSpan exitLimit) {
    try {
        ProcessStartInfo startInfo;
        startInfo.FileName = idProgram;
        startInfo.Arguments = {"-G"};
        startInfo.RedirectStandardOutput = true;
        auto process = Process::Start(startInfo);
        if (!process) return false;
        // The output is read to its end before the wait, so a child that writes more than a pipe
        // holds is not left stuck during the wait.
        std::string output = process->ReadStandardOutputToEnd();
        // A child still running after exitLimit is killed and counts as not an administrator.
        if (!process->WaitForExit(exitLimit)) {
            process->Kill();
            return false;
        }
        std::istringstream groups(output);
        std::string group;
        // Words are split on whitespace and matched whole, so "180" or "800" does not count.
        while (groups >> group) {
            if (group == "80") return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

std::string Program::CurrentAdminUser() {
    return g_facts.UserIsAdmin ? Environment::EffectiveUserName() : std::string();
}

std::optional<std::string> Program::AppPathToLaunchOnExit() {
    std::lock_guard lock(g_launchPathLock);
    return g_appPathToLaunchOnExit;
}

void Program::SetAppPathToLaunchOnExit(std::optional<std::string> path) {
    std::lock_guard lock(g_launchPathLock);
    g_appPathToLaunchOnExit = std::move(path);
}

std::string Program::StagingFolderPath() {
    std::string temp = Environment::GetVariable("TMPDIR").value_or("");
    // An unset or empty TMPDIR falls back to "/tmp/", and a missing trailing slash is added. For
    // example, "/var/tmp" gives "/var/tmp/" plus the folder name.
    if (temp.empty()) temp = "/tmp/";
    if (temp.back() != '/') temp += '/';
    return temp + "Quillnote.noindex";
}

std::string Program::CleanupPathFor(const std::string& bundlePath, bool deleteSelf) {
    if (!deleteSelf) return {};
    if (Platform::Runtime::Path::GetFileName(bundlePath) != Constants::InstallerBundleName) return {};
    // The bundle is returned only when all three tests pass; the staging path may appear anywhere
    // in the bundle path.
    if (bundlePath.find(StagingFolderPath()) == std::string::npos) return {};
    return bundlePath;
}

void Program::ScheduleSelfDestructAndLaunch(bool deleteSelf) {
    std::string bundlePath = Platform::Foundation::NSBundle::mainBundle()->bundlePath();

    ProcessStartInfo startInfo;
    startInfo.FileName = "/bin/sh";
    startInfo.Arguments = {"-c", RelaunchScript};
    startInfo.Environment = {
        {"PID", std::to_string(Environment::ProcessId())},
        {"CLEANUP_PATH", CleanupPathFor(bundlePath, deleteSelf)},
        {"LAUNCH_PATH", AppPathToLaunchOnExit().value_or("")},
    };
    // The script's bare "open" is the stand-in shipped with the installer. When the script is
    // to remove this very bundle first, it gets a copy of the tool that outlives the bundle.
    std::string helpers = PlatformTools::HelpersFolder();
    std::string cleanup = startInfo.Environment["CLEANUP_PATH"];
    // The tool is copied only when the helpers folder lies inside the bundle the script removes.
    // The added "/" keeps a sibling such as "/x/A.app2" from matching the bundle "/x/A.app".
    if (!helpers.empty() && !cleanup.empty() && helpers.rfind(cleanup + "/", 0) == 0) {
        try {
            std::string kept = Platform::Runtime::Files::CreatePrivateTempDirectory("quillnote-open.");
            Platform::Runtime::Files::CopyFile(Platform::Runtime::Path::Combine(helpers, "open"),
                                               Platform::Runtime::Path::Combine(kept, "open"));
            helpers = kept;
        } catch (const Platform::Runtime::Exception&) {
            // Without the copy the script still removes the staging copy; only the opening is lost.
        }
    }
    // The helpers folder is put first on the script's PATH, so its "open" is the one found.
    if (!helpers.empty()) startInfo.PathPrepend = {helpers};
    // The script must outlive us and not share our terminal's signals.
    startInfo.CreateNewSession = true;
    Process::Start(startInfo);
}

}  // namespace Quillnote::Html::Mac::Installer

#pragma once

#include "Quillnote.Html.Mac.Installer/InstallerMode.h"
#include "platform/runtime/TimeSpan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// The facts of one run, and the steps of its start and end that EntryPoint::Main takes.
class Program {
public:
    // Direct calls of the C library: the previous handler, and 0 or -1.
    static std::intptr_t SetSignalHandler(int signalNumber, std::intptr_t handler);
    static int SetSignalMask(int how, std::uint32_t set, std::uint32_t& previousSet);

    // True when group 80 is among the groups of the user running the installer; false on any failure.
    static bool IsUserAdmin();
    // The same test with another program in place of "id" and another exit limit.
    static bool IsUserAdmin(const std::string& idProgram, Platform::Runtime::TimeSpan exitLimit);

    // The application bundle to open once the installer has ended (the last write wins).
    static std::optional<std::string> AppPathToLaunchOnExit();
    static void SetAppPathToLaunchOnExit(std::optional<std::string> path);

    // Starts the detached relaunch script and returns at once.
    static void ScheduleSelfDestructAndLaunch(bool deleteSelf);

    // Start-up facts, written by EntryPoint::Main before any worker starts.
    struct StartupFacts {
        InstallerMode Mode = InstallerMode::Install;
        bool SigchldWasIgnored = false;
        bool SigchldWasBlocked = false;
        bool UserIsRoot = false;
        bool UserIsAdmin = false;
    };
    static const StartupFacts& Facts();
    static void SetFacts(const StartupFacts& facts);

    // Puts an inherited ignored or blocked SIGCHLD back to default and unblocked, and tells which it was.
    static void ResetChildSignal(bool& wasIgnored, bool& wasBlocked);
    static std::string SigchldTag(bool wasIgnored, bool wasBlocked);
    // The effective user's name when the user is an administrator, else empty.
    static std::string CurrentAdminUser();

    // The relaunch script and the values it receives, for the ones who start it and for tests.
    static const char* const RelaunchScript;
    static std::string StagingFolderPath();
    static std::string CleanupPathFor(const std::string& bundlePath, bool deleteSelf);
};

}  // namespace Quillnote::Html::Mac::Installer

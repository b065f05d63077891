#pragma once

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/UpdatePackage.h"
#include "Quillnote.Html.Mac.Installer/diagnostics/DiagnosticsFacts.h"
#include "platform/runtime/TimeSpan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quillnote::Updater {
class Downloader;
class IDownloadEventHandler;
}  // namespace Quillnote::Updater

namespace Quillnote::Html::Mac::Installer {

class IInstallEventHandler;

// Puts a new application bundle in the place of an old one, from an update package file: as the
// running user, and once more as administrator through the system prompt when the user's rights
// do not suffice.
class Tasks {
public:
    Tasks() = delete;

    // The waits of a replacement. The defaults are the program's limits; tests pass shorter ones.
    struct Limits {
        // The archiver may go this long without writing anything.
        Platform::Runtime::TimeSpan UnpackInactivity = UpdatePackage::UnpackInactivityTimeout;
        // How long the ownership fix may take, and how often its sentinel is looked for.
        Platform::Runtime::TimeSpan OwnershipFix = Platform::Runtime::TimeSpan::FromSeconds(10);
        Platform::Runtime::TimeSpan OwnershipFixPoll = Platform::Runtime::TimeSpan::FromMilliseconds(200);
        // The privileged re-run may go this long without any change of the ".new" bundle.
        Platform::Runtime::TimeSpan ElevatedApplyInactivity = Constants::ElevatedApplyInactivityTimeout;
        // How long an update waits for the application that handed it over to quit.
        Platform::Runtime::TimeSpan OriginAppExit = Platform::Runtime::TimeSpan::FromSeconds(10);
        // How often the install flow looks again whether the running application has quit.
        Platform::Runtime::TimeSpan AppExitPoll = Platform::Runtime::TimeSpan::FromMilliseconds(200);
        // The network diagnosis of a download that failed or was served only after failures;
        // empty: DownloadDiagnostics::Run with the program's settings.
        std::function<DiagnosticsFacts(const Quillnote::Updater::Downloader&)> Diagnose;
    };

    // Makes the downloader of an install run.
    using DownloaderFactory = std::function<std::shared_ptr<Quillnote::Updater::Downloader>()>;

    // The install flow: downloads the channel's package from the download hosts into the package
    // folder, waits while the application runs, and replaces the installed bundle. A download
    // that no host delivered is diagnosed and reported here, with the network facts, before its
    // DownloadException is raised; any other error is raised unreported. A download served only
    // after failures is diagnosed in the background, its facts and failures put on the global
    // report scope, and the flow waits for that before it returns (an error of that diagnosis is
    // raised inside an AggregateException, in place of any error of the flow).
    static void Install(const std::string& channel, const std::string& currentAdminUser,
                        std::shared_ptr<Quillnote::Updater::IDownloadEventHandler> downloadEventHandler,
                        IInstallEventHandler& installEventHandler);
    // The same with the downloader made by createDownloader, the bundle at target replaced.
    static void Install(const DownloaderFactory& createDownloader, const std::string& target,
                        const std::string& currentAdminUser, IInstallEventHandler& installEventHandler,
                        const Limits& limits);

    // The install flow after the download: waits for as long as the application runs, then
    // replaces the installed bundle with the package in the package folder.
    static void InstallDownloaded(const std::string& currentAdminUser, IInstallEventHandler& installEventHandler);
    static void InstallDownloaded(const std::string& target, const std::string& currentAdminUser,
                                  IInstallEventHandler& installEventHandler, const Limits& limits);

    // Update mode: installs the package that the application left in the package folder, into
    // APP_PATH when it lies in /Applications/ (else the installed path), and records which
    // application to open once the installer has ended. Raises the error of the run.
    static void Update(const std::string& currentAdminUser);
    static void Update(const std::string& currentAdminUser, const Limits& limits);
    // The package file in the package folder: "Update.qnpkg".
    static std::string PackageFilePath();
    // The bundle an update replaces, for the given APP_PATH: the path as
    // ResolveInApplicationsFolder gives it, else the installed path.
    static std::string UpdateTarget(const std::optional<std::string>& appPath,
                                    const std::string& applicationsFolder = Constants::ApplicationsFolder);

    // Where a bundle path lies on the disk, when that is in the applications folder (at any
    // depth): the real path of its parent folder (".", "..", repeated separators and links
    // resolved) joined with the bundle's own name, trailing separators dropped. A parent whose
    // spelling differs from the applications folder only in case counts when it is that very
    // folder (same device and inode), as on a case-insensitive disk. nullopt for anything else:
    // a relative path, a missing parent, a name "." or "..", a parent outside the folder.
    static std::optional<std::string> ResolveInApplicationsFolder(const std::string& bundlePath,
                                                                  const std::string& applicationsFolder);
    // Apply mode's target: the installed path as it is, or a path that ResolveInApplicationsFolder
    // accepts, resolved. Anything else raises an ArgumentException (a MissingArgumentException
    // when there is no target).
    static std::string ApplyTarget(const std::optional<std::string>& target,
                                   const std::string& applicationsFolder = Constants::ApplicationsFolder);
    // APP_PID as a process id: decimal, white space around it and a sign allowed.
    static std::optional<std::int32_t> ParseProcessId(const std::optional<std::string>& text);

    // Apply as the running user; on an access-denied error, ApplyElevated. Afterwards, in every
    // case but a ReplacementRunningException, deletes the user-level copy of the application (only
    // when it is a bundle other than the target, on the disk, and lies outside /Applications) and
    // the package file. Raises the error of the attempt that failed.
    static void ApplyWithElevation(const std::string& target, const std::string& package,
                                   const std::string& currentAdminUser);
    static void ApplyWithElevation(const std::string& target, const std::string& package,
                                   const std::string& currentAdminUser, const Limits& limits);

    // Unpacks the package into target + ".new", verifies it, gives it to the administrator user
    // (when the name is not empty), moves the current bundle to target + ".old", moves ".new"
    // into place and deletes what is left of both siblings. When the last move fails, the
    // previous bundle is moved back to the target before the error propagates. All of it holds the
    // lock target + ".lock" (FileLock): while another replacement holds it, raises a
    // ReplacementRunningException at once, having touched nothing; a lock file that cannot be made
    // for lack of permission raises an AccessDeniedException, also before anything was touched.
    static void Apply(const std::string& target, const std::string& package, const std::string& currentAdminUser);
    static void Apply(const std::string& target, const std::string& package, const std::string& currentAdminUser,
                      const Limits& limits);

    // The step "Verify .new bundle": raises an InvalidDataException that names the package and
    // what failed unless the bundle unpacked from it at newBundlePath can replace the installed
    // application. First check: an application bundle, whose Contents/Info.plist parses and
    // names an executable that lies in Contents/MacOS. Then its code signature: valid, and
    // meeting DesignatedRequirement with the anchor kept in the installer's bundle (or the one at
    // anchorPath). Read failures of a check are invalid data too, never access denied.
    static void VerifyNewBundle(const std::string& newBundlePath, const std::string& packagePath);
    static void VerifyNewBundle(const std::string& newBundlePath, const std::string& packagePath,
                                const std::string& anchorPath);

    // The requirement that every package's bundle meets: the product's bundle identifier, a
    // signing certificate that chains to the certificate in the file at anchorPath, and the
    // maker's team identifier as that certificate's organizational unit.
    static std::string DesignatedRequirement(const std::string& anchorPath);
    // The installer bundle's resource Constants::CodeSigningAnchorResource; the path where it
    // would lie when it is missing. Never taken from the environment: the privileged instance
    // must not let its caller choose whom it trusts.
    static std::string CodeSigningAnchorPath();

    // Gives the folder, recursively, to owner and the group "staff". A refused or failed change
    // only costs the limit and leaves a warning breadcrumb; a shell that cannot start raises.
    static void FixupAppOwnership(const std::string& owner, const std::string& path);
    static void FixupAppOwnership(const std::string& owner, const std::string& path, const Limits& limits);

    // Runs this executable in apply mode as administrator through "/usr/bin/osascript" and waits
    // while the privileged instance writes target + ".new"; raises when the interpreter ended
    // with a non-zero status or nothing changed for the whole limit.
    static void ApplyElevated(const std::string& target, const std::string& package,
                              const std::string& currentAdminUser);
    static void ApplyElevated(const std::string& target, const std::string& package,
                              const std::string& currentAdminUser, const Limits& limits);

    // The AppleScript statement that ApplyElevated runs, for the given own executable.
    static std::string ElevatedApplyStatement(const std::string& target, const std::string& package,
                                              const std::string& currentAdminUser, const std::string& executable);

    // For a shell word in single quotes: every ' becomes '\'' ; none gives "".
    static std::string EscapeSingle(const std::optional<std::string>& text);
    // For an AppleScript string: backslashes doubled, then a backslash before every double quote.
    static std::string EscapeForAppleScript(const std::string& text);

    // The user-level copy of the application: ~/Applications/Quillnote.app.
    static std::string DefaultUserAppPath();
};

}  // namespace Quillnote::Html::Mac::Installer

#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/tools/PlatformTools.h"
#include "Quillnote.Html.Mac.Installer/ReplacementRunningException.h"
#include "Quillnote.Html.Mac.Installer/Step.h"
#include "Quillnote.Html.Mac.Installer/UpdatePackage.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/FileLock.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/ScopeExit.h"
#include "platform/runtime/Stopwatch.h"

#include <exception>
#include <memory>
#include <thread>

namespace Quillnote::Html::Mac::Installer {

using Platform::Runtime::AccessDeniedException;
using Platform::Runtime::Environment;
using Platform::Runtime::Exception;
using Platform::Runtime::FileLock;
using Platform::Runtime::Files;
using Platform::Runtime::IOException;
using Platform::Runtime::Path;
using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Platform::Tools::PlatformTools;
using Platform::Runtime::Stopwatch;

namespace {

// The values reach the shell only through the environment; the text never changes.
const char* const OwnershipScript = R"(chown -R "$OWNER:staff" "$TARGET_PATH" && touch "$SENTINEL")";

void DeleteFolderStep(const std::string& name, const std::string& folder) {
    Step::TryRun(name, [&] { Files::DeleteDirectory(folder); });
}

// What is left of the siblings once Apply ends, whichever way it ends.
void CleanUp(const std::string& newPath, const std::string& oldPath, bool keepOld) {
    if (Files::DirectoryExists(newPath)) DeleteFolderStep("Delete .new bundle", newPath);
    if (!keepOld && Files::DirectoryExists(oldPath)) DeleteFolderStep("Delete .old bundle", oldPath);
}

// One replacement of a target at a time. The lock file lies beside the target, where the siblings
// are, and not in the bundle, which is moved.
std::string LockPath(const std::string& target) { return target + ".lock"; }

std::unique_ptr<FileLock> LockTarget(const std::string& target) {
    std::unique_ptr<FileLock> lock = FileLock::TryAcquire(LockPath(target));
    if (!lock) {
        throw ReplacementRunningException("Another replacement of '" + target + "' is running: '" + LockPath(target) +
                                          "' is locked.");
    }
    return lock;
}

// Whether the user-level copy is one to delete: a bundle of its own, never the target itself (a home
// of "/" or "/Applications/.." names the very bundle just installed) nor anything in /Applications.
bool IsSeparateUserCopy(const std::string& userAppPath, const std::string& target) {
    if (!Files::DirectoryExists(userAppPath) || Files::IsSameFile(userAppPath, target)) return false;
    std::string real;
    try {
        real = Files::GetRealPath(userAppPath);
    } catch (const Exception&) {
        return false;
    }
    return !Files::IsSameFile(real, Constants::ApplicationsFolder) &&
           !Tasks::ResolveInApplicationsFolder(real, Constants::ApplicationsFolder);
}

}  // namespace

std::string Tasks::DefaultUserAppPath() {
    return Path::Combine(Path::Combine(Environment::HomeFolder(), "Applications"), Constants::AppBundleName);
}

void Tasks::ApplyWithElevation(const std::string& target, const std::string& package,
                               const std::string& currentAdminUser) {
    ApplyWithElevation(target, package, currentAdminUser, Limits{});
}

void Tasks::ApplyWithElevation(const std::string& target, const std::string& package,
                               const std::string& currentAdminUser, const Limits& limits) {
    std::string userAppPath = DefaultUserAppPath();
    Step::SetContext("ApplyWithElevation", {{"DefaultUserAppPath", userAppPath}});

    std::exception_ptr pending;
    bool accessDenied = false;
    try {
        Apply(target, package, currentAdminUser, limits);
    } catch (const ReplacementRunningException&) {
        // The other replacement may still need the package; nothing here is this one's to clean up.
        throw;
    } catch (const AccessDeniedException&) {
        // The signal to try again as administrator; it is not reported itself.
        accessDenied = true;
    } catch (...) {
        pending = std::current_exception();
    }

    if (IsSeparateUserCopy(userAppPath, target)) DeleteFolderStep("Delete existing user app bundle", userAppPath);

    if (accessDenied) {
        try {
            Step::Run("Apply elevated", [&] { ApplyElevated(target, package, currentAdminUser, limits); });
        } catch (...) {
            pending = std::current_exception();
        }
    }

    // Last in every case: the privileged instance above still needed the package.
    if (Files::FileExists(package)) Step::TryRun("Delete package", [&] { Files::DeleteFile(package); });

    if (pending) std::rethrow_exception(pending);
}

void Tasks::Apply(const std::string& target, const std::string& package, const std::string& currentAdminUser) {
    Apply(target, package, currentAdminUser, Limits{});
}

void Tasks::Apply(const std::string& target, const std::string& package, const std::string& currentAdminUser,
                  const Limits& limits) {
    Step::SetContext("Apply", {{"PackagePath", package}, {"TargetAppPath", target}});

    const std::string newPath = target + ".new";
    const std::string oldPath = target + ".old";
    if (!Files::FileExists(package)) {
        Step::Breadcrumb("No package found", Platform::Sentry::SentryLevel::Warning);
        // Siblings left by an earlier run go even so, unless another replacement is at work on them.
        std::unique_ptr<FileLock> lock;
        try {
            lock = FileLock::TryAcquire(LockPath(target));
        } catch (const Exception&) {
        }
        if (lock) CleanUp(newPath, oldPath, false);
        throw Exception("No package found");
    }

    // Held to the end of the clean-up: another replacement would delete or rename this one's
    // siblings, or have its own unchecked ".new" renamed into place by this one. Released before
    // the privileged re-run, whose instance takes it itself.
    const std::unique_ptr<FileLock> lock = LockTarget(target);
    // Set when the previous bundle sits at ".old" and could not be moved back: it is then the only
    // copy of the application, and the clean-up leaves it for the next run.
    bool keepOld = false;

    try {
        if (Files::DirectoryExists(newPath))
            Step::Run("Delete existing .new bundle", [&] { Files::DeleteDirectory(newPath); });
        if (Files::DirectoryExists(oldPath))
            Step::Run("Delete existing .old bundle", [&] { Files::DeleteDirectory(oldPath); });

        Step::Run("Extract update", [&] {
            UpdatePackage::Unpack(package, newPath, PlatformTools::Resolve("/usr/bin/ditto"), limits.UnpackInactivity);
        });
        // Before anything is moved: only the maker's application may replace the installed one.
        Step::Run("Verify .new bundle", [&] { VerifyNewBundle(newPath, package); });

        if (!currentAdminUser.empty())
            Step::Run("Fixup app ownership", [&] { FixupAppOwnership(currentAdminUser, newPath, limits); });

        bool previousMoved = false;
        if (Files::DirectoryExists(target)) {
            Step::Run("Rename current bundle to .old", [&] {
                try {
                    Files::MoveDirectory(target, oldPath);
                } catch (const IOException&) {
                    throw AccessDeniedException("Cannot rename current bundle to .old", std::current_exception());
                }
                previousMoved = true;
            });
        }

        try {
            Step::Run("Rename .new bundle to current", [&] { Files::MoveDirectory(newPath, target); });
        } catch (...) {
            // Leave the previous bundle installed rather than no application at all.
            if (previousMoved) {
                Step::TryRun("Move .old bundle back to current", [&] {
                    keepOld = true;
                    Files::MoveDirectory(oldPath, target);
                    keepOld = false;
                });
            }
            throw;
        }
    } catch (...) {
        CleanUp(newPath, oldPath, keepOld);
        throw;
    }
    CleanUp(newPath, oldPath, keepOld);
}

void Tasks::FixupAppOwnership(const std::string& owner, const std::string& path) {
    FixupAppOwnership(owner, path, Limits{});
}

void Tasks::FixupAppOwnership(const std::string& owner, const std::string& path, const Limits& limits) {
    // A folder of its own for every call: no one else can create the sentinel, and no sentinel of
    // an earlier or concurrent call can be taken for this one's.
    const std::string folder = Files::CreatePrivateTempDirectory("quillnote_chown.");
    const std::string sentinel = Path::Combine(folder, "quillnote_chown_done");
    // Whatever happens, only an empty private folder or a sentinel could be left behind.
    Platform::Runtime::ScopeExit removeFolder([&] {
        try {
            Files::DeleteDirectory(folder);
        } catch (...) {
        }
    });

    ProcessStartInfo startInfo;
    startInfo.FileName = "/bin/sh";
    startInfo.Arguments = {"-c", OwnershipScript};
    startInfo.Environment = {{"OWNER", owner}, {"TARGET_PATH", path}, {"SENTINEL", sentinel}};

    std::unique_ptr<Process> process = Process::Start(startInfo);
    if (!process) {
        Step::Breadcrumb("chown failed to start", Platform::Sentry::SentryLevel::Warning);
        return;
    }
    // Only the sentinel tells success: chown's status is never read.
    Stopwatch elapsed = Stopwatch::StartNew();
    while (elapsed.Elapsed() < limits.OwnershipFix) {
        if (Files::FileExists(sentinel)) return;
        std::this_thread::sleep_for(limits.OwnershipFixPoll.ToChrono());
    }
    process->Kill();
    Step::Breadcrumb("chown timed out", Platform::Sentry::SentryLevel::Warning);
}

}  // namespace Quillnote::Html::Mac::Installer

#pragma once

#include "tests/support/SandboxFixture.h"
#include "tests/system/ReceivedReports.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// Runs the built "Quillnote Installer.app" in the sandbox as a user would, with a state folder
// of its own under the build tree (kept after the test for a look at what happened).
//
// Scripts run by RunScript start with these shell names defined:
//   INSTALLER         the built installer's executable (never run it from outside the sandbox)
//   SAMPLES           the sample products, SAMPLES/<version>/{Quillnote.app,Quillnote.Html.Mac.qnpkg}
//   PACKAGE_FOLDER    where the application leaves an update ("Update.qnpkg" in it): Quillnote in
//                     the XDG data home of the sandbox's plain Linux home
//   STAGED_INSTALLER  the executable of the installer's staging copy in TMPDIR
//   place_package V   puts the sample package V at PACKAGE_FOLDER/Update.qnpkg
//   stage_installer   copies the installer bundle to the staging folder, as the application does
// The installer's own settings (mode, paths, DSN and tool overrides) start unset, and a sample
// application opened by the installer exits as soon as it has logged its start.
class SystemTest : public SandboxFixture {
public:
    // Packs FOLDER into an update package with the built installer's archiver, as a release is
    // packed: the folder's content at the top level, or with KEEP_PARENT the folder itself.
    static void Pack(const std::filesystem::path& folder, const std::filesystem::path& package,
                     bool keepParent = false);
    // The sample product bundle VERSION, and a copy of it made at DESTINATION.
    static std::filesystem::path SampleBundle(const std::string& version);
    static void CopySample(const std::string& version, const std::filesystem::path& destination);
    // The sample 2.1.0 bundle, changed by EDIT after it was signed, packed at PACKAGE.
    static void PackChangedSample(const std::filesystem::path& package,
                                  void (*edit)(const std::filesystem::path& bundle));
    // Edits for PackChangedSample, with the reason that the installer then reports after
    // "Update.qnpkg has no valid code signature: ".
    static constexpr const char* NoSignature = "Update.qnpkg has no valid code signature: ";
    static void Unsign(const std::filesystem::path& bundle);
    static constexpr const char* UnsignedReason = "the bundle is not signed";
    static void ReplaceExecutable(const std::filesystem::path& bundle);
    static constexpr const char* ReplacedExecutableReason = "a sealed file was modified: Contents/MacOS/Quillnote";
    // Cuts a package short (3000 bytes), as an interrupted download leaves it; for case tables.
    static void Truncate(const std::filesystem::path& package);

protected:
    static constexpr const char* Prompt = "Quillnote Installer needs your permission to update the application.";
    static constexpr const char* InstalledApp = "Quillnote.app";

    void SetUp() override;
    void TearDown() override;

    // Skips the test when the sandbox cannot run here (status 77); check IsSkipped() after.
    Run RunScript(const std::string& script, const std::vector<std::string>& options = {});

    // Puts sample bundle VERSION at /Applications/NAME of the next run.
    void InstallSample(const std::string& version, const std::string& name = InstalledApp) const;

    std::filesystem::path Applications() const { return state_ / "applications"; }
    std::filesystem::path Home() const { return state_ / "home"; }
    // In the XDG data home of the sandbox's plain Linux home.
    std::filesystem::path PackageFolder() const { return Home() / ".local" / "share" / "Quillnote"; }
    std::filesystem::path PackageFile() const;
    std::filesystem::path StagedBundle() const;
    static std::filesystem::path SamplePackage(const std::string& version);

    // CFBundleShortVersionString of a bundle; empty when there is no bundle.
    static std::string BundleVersion(const std::filesystem::path& bundle);
    static std::vector<std::string> Lines(const std::filesystem::path& file);
    // The versions of every "started" line of the sample application's log, in order.
    std::vector<std::string> StartedVersions() const;
    std::vector<std::string> Siblings() const; // what lies in /Applications besides the app
    // Everything below a folder, one sorted line per entry: its relative path, and the target of
    // a link or a digest of a file's content. Equal trees hold the same files; empty when missing.
    static std::vector<std::string> Tree(const std::filesystem::path& folder);
    // The folder and everything below it, one sorted line per entry: its relative path ("." for the
    // folder) and its mode in octal, or the target of a link. Empty when the folder is missing.
    static std::vector<std::string> Modes(const std::filesystem::path& folder);
    // Modes of a sample bundle that nobody but its owner may change: folders and the executable
    // 755, other files 644.
    static std::vector<std::string> StandardSampleModes();
    ReceivedReports Reports() const { return ReceivedReports::Read(state_); }

    // Every request but those to the download hosts and the control page went to the built-in
    // DSN's ingest endpoint with its public key.
    void ExpectDeliveredToBuiltInDsn(const ReceivedReports& reports) const;
    // The release and environment of this build.
    static void ExpectBuildStamp(const nlohmann::json& event);
    // One release-health session: started "ok", ended with END_STATUS and ERRORS errors.
    static void ExpectOneSession(const ReceivedReports& reports, const std::string& endStatus, int errors);
};

} // namespace Quillnote::Testing

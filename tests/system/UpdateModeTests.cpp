// Update mode, as the Quillnote application hands an update over: the package in the user's
// package folder, the installer started from its staging copy, then relaunching an application.
#include "tests/system/SystemTest.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace Quillnote::Testing {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class UpdateModeTest : public SystemTest {
protected:
    // After an update as the admin user that did not happen: the installed 2.0.0 is intact,
    // nothing of the attempt is left, and no success was reported.
    void ExpectNoUpdate(const ReceivedReports& reports) const {
        EXPECT_EQ(Tree(Applications() / InstalledApp), Tree(SampleBundle("2.0.0")));
        EXPECT_THAT(Siblings(), IsEmpty());
        EXPECT_FALSE(fs::exists(PackageFile()));
        EXPECT_FALSE(fs::exists(Home() / "Applications" / InstalledApp));
        EXPECT_FALSE(reports.EventWithMessage("Update successful")) << reports.Describe();
        EXPECT_FALSE(reports.EventWithMessage("Apply successful")) << reports.Describe();
    }

    // After an update that happened: the 2.1.0 bundle is in place, nothing of the attempt is left
    // and no error was reported. The breadcrumbs of the update's success; none when it is missing.
    std::vector<std::string> ExpectUpdated(const ReceivedReports& reports) const {
        EXPECT_EQ(Tree(Applications() / InstalledApp), Tree(SampleBundle("2.1.0")));
        EXPECT_THAT(Siblings(), IsEmpty());
        EXPECT_FALSE(fs::exists(PackageFile()));
        EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
        const auto update = reports.EventWithMessage("Update successful");
        EXPECT_TRUE(update) << reports.Describe();
        return update ? ReceivedReports::BreadcrumbMessages(*update) : std::vector<std::string>{};
    }
};

// The admin user cannot write the root-owned /Applications: the installer asks for permission
// and runs itself as administrator. The user-level copy in ~/Applications goes in every case.
// PLACE_PACKAGE puts the package into the package folder.
std::string UpdateAsAdminUser(const std::string& placePackage = "place_package 2.1.0") {
    return placePackage + R"(
stage_installer
mkdir -p "$HOME/Applications" && cp -R "$SAMPLES/2.0.0/Quillnote.app" "$HOME/Applications/"
INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app "$STAGED_INSTALLER"
status=$?
stat -c '%U:%G' /Applications/Quillnote.app /Applications/Quillnote.app/Contents/MacOS/Quillnote > "$HOME/owners"
exit $status
)";
}

TEST_F(UpdateModeTest, AdminUserUpdatesThroughThePromptAndTheNewApplicationOpens) {
    InstallSample("2.0.0");
    Run run = RunScript(UpdateAsAdminUser(), {"--as-user", "--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Lines(state_ / "prompts.log"), ElementsAre(Prompt));
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    // Given to the user who updated, down to the files inside.
    EXPECT_THAT(Lines(Home() / "owners"), ElementsAre("quillnote-tester:staff", "quillnote-tester:staff"));
    EXPECT_THAT(Siblings(), IsEmpty());
    EXPECT_FALSE(fs::exists(PackageFile()));
    EXPECT_FALSE(fs::exists(Home() / "Applications" / InstalledApp));

    const ReceivedReports reports = Reports();
    ExpectDeliveredToBuiltInDsn(reports);
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    const auto update = reports.EventWithMessage("Update successful");
    ASSERT_TRUE(update) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(*update, "installer_mode"), "update");
    EXPECT_EQ(ReceivedReports::Tag(*update, "is_admin"), "True");
    EXPECT_EQ(ReceivedReports::Tag(*update, "is_root"), "False");
    EXPECT_EQ((*update)["contexts"]["Update"],
              (nlohmann::json{{"OriginAppPath", "/Applications/Quillnote.app"}, {"OriginAppPidString", nullptr}}));
    // The unprivileged attempt cannot lock the target in /Applications, which is not recorded as an
    // error, and touches nothing there; the user-level copy goes before the privileged re-run, the
    // package after it.
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(*update),
                ElementsAre("Delete existing user app bundle", "Apply elevated", "Delete package"));

    // The privileged instance's own report: it ran as root for the admin user.
    const auto apply = reports.EventWithMessage("Apply successful");
    ASSERT_TRUE(apply) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(*apply, "installer_mode"), "apply");
    EXPECT_EQ(ReceivedReports::Tag(*apply, "is_root"), "True");
    EXPECT_EQ((*apply)["contexts"]["Apply"],
              (nlohmann::json{{"PackagePath", PackageFile().string()}, {"TargetAppPath", "/Applications/Quillnote.app"}}));
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(*apply),
                ElementsAre("Extract update", "Verify .new bundle", "Fixup app ownership",
                            "Rename current bundle to .old", "Rename .new bundle to current", "Delete .old bundle"));

    // After the installer has gone: its staging copy is removed and the new application opens.
    EXPECT_FALSE(fs::exists(StagedBundle()));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
}

TEST_F(UpdateModeTest, DeniedPromptKeepsTheOldApplicationAndReopensIt) {
    InstallSample("2.0.0");
    Run run = RunScript(UpdateAsAdminUser(), {"--as-user", "--prompt", "deny", "--linger", "10"});
    if (IsSkipped()) return;

    // Update mode reports its failure; it does not end with a failure status.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Lines(state_ / "prompts.log"), Contains(Prompt));
    const ReceivedReports reports = Reports();
    ExpectNoUpdate(reports);
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(errors.front(), "installer_mode"), "update");
    const std::string prefix = "Elevated apply process failed with status code ";
    const std::string message = ReceivedReports::Exception(errors.front()).value("value", "");
    ASSERT_THAT(message, StartsWith(prefix));
    const std::string status = message.substr(prefix.size());
    EXPECT_THAT(status, ::testing::MatchesRegex("[1-9][0-9]*")) << message;
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(errors.front()),
                ElementsAre("Delete existing user app bundle", "Apply elevated", "Delete package"));
    ExpectOneSession(reports, "errored", 1);

    // The application that handed the update over opens again.
    EXPECT_FALSE(fs::exists(StagedBundle()));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.0.0")) << run.output;
}

// The privileged instance refuses a package changed after signing; the first instance hears only
// its exit status, its own report says why.
TEST_F(UpdateModeTest, AdminUserUpdateWithAChangedPackageIsRefusedAsAdministrator) {
    InstallSample("2.0.0");
    PackChangedSample(state_ / "changed.qnpkg", ReplaceExecutable);
    fs::permissions(state_ / "changed.qnpkg", fs::perms::others_read, fs::perm_options::add);
    Run run = RunScript(UpdateAsAdminUser("mkdir -p \"$PACKAGE_FOLDER\" && "
                                          "cp \"$SANDBOX_STATE/changed.qnpkg\" \"$PACKAGE_FOLDER/Update.qnpkg\""),
                        {"--as-user", "--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Lines(state_ / "prompts.log"), ElementsAre(Prompt));
    const ReceivedReports reports = Reports();
    ExpectNoUpdate(reports);
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 2u) << reports.Describe();
    for (const auto& event : errors) {
        const std::string message = ReceivedReports::Exception(event).value("value", "");
        if (ReceivedReports::Tag(event, "installer_mode") == "update") {
            EXPECT_EQ(message, "Elevated apply process failed with status code 1");
            EXPECT_THAT(ReceivedReports::BreadcrumbMessages(event),
                        ElementsAre("Delete existing user app bundle", "Apply elevated", "Delete package"));
        } else {
            EXPECT_EQ(ReceivedReports::Tag(event, "installer_mode"), "apply");
            EXPECT_EQ(ReceivedReports::Tag(event, "is_root"), "True");
            EXPECT_EQ(ReceivedReports::Exception(event).value("type", ""), "InvalidDataException");
            EXPECT_EQ(message, std::string("Update.qnpkg has no valid code signature: ") + ReplacedExecutableReason);
            EXPECT_THAT(ReceivedReports::BreadcrumbMessages(event),
                        ElementsAre("Extract update", "Verify .new bundle", "Delete .new bundle"));
        }
    }

    // The application that handed the update over opens again; the changed code never ran.
    EXPECT_FALSE(fs::exists(StagedBundle()));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.0.0")) << run.output;
    EXPECT_FALSE(fs::exists(Home() / "replaced"));
}

TEST_F(UpdateModeTest, WaitsForTheApplicationToQuitBeforeReplacingIt) {
    InstallSample("2.0.0");
    // The application quits a second after the installer started; what /Applications holds
    // meanwhile shows whether the installer waited.
    Run run = RunScript(R"(
place_package 2.1.0
stage_installer
QUILLNOTE_SAMPLE_EXIT_AT_ONCE= QUILLNOTE_SAMPLE_QUIT="$HOME/quit" /Applications/Quillnote.app/Contents/MacOS/Quillnote &
app=$!
INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app APP_PID=$app "$STAGED_INSTALLER" &
installer=$!
sleep 1
cp /Applications/Quillnote.app/Contents/Info.plist "$HOME/while-running.plist"
ls -A /Applications > "$HOME/while-running.ls"
touch "$HOME/quit"
wait $installer
)");
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string whileRunning = ReadFile(Home() / "while-running.plist");
    EXPECT_NE(whileRunning.find("<string>2.0.0</string>"), std::string::npos) << whileRunning;
    EXPECT_THAT(Lines(Home() / "while-running.ls"), ElementsAre(InstalledApp));
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_FALSE(fs::exists(PackageFile()));

    const ReceivedReports reports = Reports();
    const auto update = reports.EventWithMessage("Update successful");
    ASSERT_TRUE(update) << reports.Describe();
    const auto steps = ReceivedReports::BreadcrumbMessages(*update);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "Wait for app to exit");
    EXPECT_THAT(steps, Contains("Extract update"));
}

TEST_F(UpdateModeTest, GivesUpWhenTheApplicationDoesNotQuitWithinTenSeconds) {
    InstallSample("2.0.0");
    Run run = RunScript(R"(
place_package 2.1.0
stage_installer
QUILLNOTE_SAMPLE_EXIT_AT_ONCE= /Applications/Quillnote.app/Contents/MacOS/Quillnote &
app=$!
INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app APP_PID=$app "$STAGED_INSTALLER"
status=$?
kill $app; wait $app
exit $status
)",
                        {"--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.0.0");
    EXPECT_THAT(Siblings(), IsEmpty());
    // Nothing was attempted, so the package stays for the next time.
    EXPECT_TRUE(fs::exists(PackageFile()));

    const ReceivedReports reports = Reports();
    EXPECT_FALSE(reports.EventWithMessage("Update successful")) << reports.Describe();
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    const auto exception = ReceivedReports::Exception(errors.front());
    EXPECT_EQ(exception.value("value", ""), "Timed out waiting for the main application to exit.");
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(errors.front()), ElementsAre("Wait for app to exit"));
    ExpectOneSession(reports, "errored", 1);

    // No application is opened, but the staging copy still goes: only the test's own start of
    // the old application is in the log.
    EXPECT_FALSE(fs::exists(StagedBundle()));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.0.0"));
}

TEST_F(UpdateModeTest, ModeNameInCapitalsRunsUpdateModeFromOutsideTheStagingFolder) {
    // Started from a copy outside the staging folder, the installer leaves that copy alone and
    // opens the installed application (no APP_PATH: the installed path).
    Run run = RunScript(R"(
place_package 2.1.0
mkdir -p "$HOME/Downloads" && cp -R "$INSTALLER_BUNDLE" "$HOME/Downloads/"
INSTALLER_MODE=UPDATE "$HOME/Downloads/Quillnote Installer.app/Contents/MacOS/Quillnote Installer"
)",
                        {"--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_FALSE(fs::exists(PackageFile()));

    const ReceivedReports reports = Reports();
    const auto update = reports.EventWithMessage("Update successful");
    ASSERT_TRUE(update) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(*update, "installer_mode"), "update");
    EXPECT_EQ((*update)["contexts"]["Update"],
              (nlohmann::json{{"OriginAppPath", nullptr}, {"OriginAppPidString", nullptr}}));
    ExpectOneSession(reports, "exited", 0);

    EXPECT_TRUE(fs::exists(Home() / "Downloads" / "Quillnote Installer.app" / "Contents" / "MacOS"));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
}

// APP_PATH values that lead out of /Applications or spell it another way. Only a bundle that lies
// in /Applications on the disk is replaced (as the disk names it); otherwise the installed one is.
struct TargetCase {
    const char* name;
    const char* appPath;    // as the shell sees it: $HOME expands
    bool victim;            // $HOME/Victim.app, an application outside /Applications
    bool linkInApplications; // /Applications/Shelf -> $HOME
    bool installed;         // sample 2.0.0 at /Applications/Quillnote.app before the run
    std::vector<std::string> options;
};

void PrintTo(const TargetCase& scenario, std::ostream* out) { *out << scenario.name; }

class UpdateModeTargetTest : public SystemTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(UpdateModeTargetTest, ReplacesOnlyInsideTheApplicationsFolderAndOpensWhatItReplaced) {
    const TargetCase& scenario = GetParam();
    if (scenario.installed) InstallSample("2.0.0");
    fs::create_directories(Applications());
    if (scenario.victim) {
        CopySample("2.0.0", Home() / "Victim.app");
        std::ofstream(Home() / "Victim.app" / "Contents" / "Resources" / "notes.txt") << "the user's own\n";
    }
    if (scenario.linkInApplications) fs::create_directory_symlink(Home(), Applications() / "Shelf");
    const auto victim = Tree(Home() / "Victim.app");
    // A case-sensitive disk has no /applications; the run must not make one at the root.
    const bool lowerCaseFolderBefore = fs::exists("/applications");
    std::vector<std::string> options = scenario.options;
    options.insert(options.end(), {"--linger", "10"});
    Run run = RunScript("place_package 2.1.0\nINSTALLER_MODE=update APP_PATH=\"" + std::string(scenario.appPath) +
                            "\" \"$INSTALLER\"\n",
                        options);
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_EQ(Tree(Home() / "Victim.app"), victim);
    EXPECT_EQ(fs::exists("/applications"), lowerCaseFolderBefore);
    const std::vector<std::string> siblings = scenario.linkInApplications ? std::vector<std::string>{"Shelf"}
                                                                          : std::vector<std::string>{};
    EXPECT_EQ(Siblings(), siblings);
    EXPECT_THAT(Lines(state_ / "prompts.log"), IsEmpty());

    const ReceivedReports reports = Reports();
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    const auto update = reports.EventWithMessage("Update successful");
    ASSERT_TRUE(update) << reports.Describe();
    std::string appPath = scenario.appPath;
    for (size_t at; (at = appPath.find("$HOME")) != std::string::npos;) appPath.replace(at, 5, Home().string());
    EXPECT_EQ((*update)["contexts"]["Update"]["OriginAppPath"], appPath);
    EXPECT_EQ((*update)["contexts"]["Apply"]["TargetAppPath"], "/Applications/Quillnote.app");
    // The bundle it replaced opens, not the one that handed the update over.
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateModeTargetTest,
    ::testing::Values(
        TargetCase{"DotsLeadingOut", "/Applications/..$HOME/Victim.app", true, false, true, {}},
        TargetCase{"LinkInsideLeadingOut", "/Applications/Shelf/Victim.app", true, true, true, {}},
        TargetCase{"DotsAndSeparatorsInside", "/Applications/./Quillnote.app/", false, false, true, {}},
        // An administrator who may write /Applications; a prompt, were one shown, is denied.
        TargetCase{"LowerCaseOnACaseSensitiveDisk",
                   "/applications/Quillnote.app",
                   false,
                   false,
                   false,
                   {"--as-user", "--applications-owner", "user", "--prompt", "deny"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The user may write /Applications but not delete what an earlier privileged run left there: the
// user's own attempt ends with access denied and lets go of the target's lock, which the privileged
// instance then takes itself.
TEST_F(UpdateModeTest, ThePrivilegedInstanceTakesTheLockThatTheUsersAttemptLetGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as the sandbox's test user, which needs root";
    InstallSample("2.0.0");
    ASSERT_EQ(std::system(("chown -R 4242 '" + (Applications() / InstalledApp).string() + "'").c_str()), 0);
    InstallSample("2.0.0", "Quillnote.app.old");
    Run run = RunScript(UpdateAsAdminUser(), {"--as-user", "--applications-owner", "user", "--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Lines(state_ / "prompts.log"), ElementsAre(Prompt));
    // The user's clean-up cannot delete it either.
    EXPECT_THAT(ExpectUpdated(Reports()),
                ElementsAre("Delete existing .old bundle", "Delete .old bundle",
                            StartsWith("Failed to run Delete .old"), "Delete existing user app bundle",
                            "Apply elevated", "Delete package"));
    const auto apply = Reports().EventWithMessage("Apply successful");
    ASSERT_TRUE(apply);
    EXPECT_EQ(ReceivedReports::Tag(*apply, "is_root"), "True");
}

// While the prompt is open, the user who asked plants a link to a file that only root may write
// where osascript's stand-in kept the marker of an authorised run (in a folder of its own in
// TMPDIR), to an existing file or to one that root would create. Root's side writes nothing that a
// link could lead elsewhere; the update goes on as usual.
struct PlantedLinkCase {
    const char* name;
    const char* target; // in a folder that only root may enter
};

void PrintTo(const PlantedLinkCase& scenario, std::ostream* out) { *out << scenario.name; }

class UpdateModePlantedLinkTest : public UpdateModeTest, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(UpdateModePlantedLinkTest, RootWritesNothingThroughIt) {
    InstallSample("2.0.0");
    const fs::path rootOnly = state_ / "root-only";
    fs::create_directories(rootOnly);
    fs::permissions(rootOnly, fs::perms::owner_all);
    WriteFile(rootOnly / "precious", "root's own\n");
    const fs::path target = rootOnly / GetParam().target;
    // The sandbox's askpass, after the planting; both run as the user.
    Run run = RunScript(R"(
cat > "$HOME/planting-askpass" <<EOF
#!/bin/sh
for folder in "$TMPDIR"/osascript.*; do
  [ -d "\$folder" ] && ln -s ')" + target.string() + R"(' "\$folder/authorized"
done
exec "$SUDO_ASKPASS" "\$@"
EOF
chmod 0755 "$HOME/planting-askpass"
export SUDO_ASKPASS="$HOME/planting-askpass"
)" + UpdateAsAdminUser(),
                        {"--as-user", "--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Lines(state_ / "prompts.log"), ElementsAre(Prompt));
    EXPECT_EQ(ReadFile(rootOnly / "precious"), "root's own\n");
    EXPECT_FALSE(fs::exists(rootOnly / "created"));
    EXPECT_THAT(ExpectUpdated(Reports()),
                ElementsAre("Delete existing user app bundle", "Apply elevated", "Delete package"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateModePlantedLinkTest,
                         ::testing::Values(PlantedLinkCase{"ToAFileOfRoot", "precious"},
                                           PlantedLinkCase{"ToAFileRootWouldCreate", "created"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Homes whose "Applications" folder is /Applications itself: the user-level copy they name is the
// bundle just installed, which must survive the clean-up of user-level copies.
struct HomeCase {
    const char* name;
    const char* home;  // as the shell sees it; the installer runs from "/"
    const char* setUp; // run before, in the sandbox's own home
};

void PrintTo(const HomeCase& scenario, std::ostream* out) { *out << scenario.name; }

class UpdateModeHomeTest : public UpdateModeTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(UpdateModeHomeTest, KeepsTheInstalledApplicationThatTheUserLevelCopyNames) {
    InstallSample("2.0.0");
    Run run = RunScript(std::string(GetParam().setUp) + R"(
place_package 2.1.0
export XDG_DATA_HOME="$HOME/.local/share" QUILLNOTE_SAMPLE_LOG="$HOME/quillnote-sample.log"
cd / && HOME=")" + GetParam().home + R"(" INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app "$INSTALLER"
)",
                        {"--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(ExpectUpdated(Reports()), Not(Contains("Delete existing user app bundle")));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateModeHomeTest,
    ::testing::Values(HomeCase{"Root", "/", ""}, HomeCase{"Dot", ".", ""}, HomeCase{"DoubleSlashDot", "//.", ""},
                      HomeCase{"ApplicationsParent", "/Applications/..", ""},
                      HomeCase{"ApplicationsLinkedIntoTheHome", "$HOME", "ln -s /Applications \"$HOME/Applications\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A package whose modes shut its owner out: the user's own replacement, in an /Applications the user
// may write, installs it with the standard modes and asks for no administrator.
TEST_F(UpdateModeTest, APackageClosedToItsOwnerIsInstalledWithTheStandardModesAndAsksForNoPermission) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as the sandbox's test user, which needs root";
    InstallSample("2.0.0");
    // The user's own application, so that the user may also delete the previous one.
    ASSERT_EQ(std::system(("chown -R 4242 '" + (Applications() / InstalledApp).string() + "'").c_str()), 0);
    const fs::path bundle = state_ / "source" / "Quillnote.app";
    CopySample("2.1.0", bundle);
    fs::permissions(bundle / "Contents" / "Info.plist", fs::perms::none);
    fs::permissions(bundle / "Contents" / "Resources", fs::perms::none);
    Pack(bundle, files_ / "closed.qnpkg");
    Run run = RunScript(R"(
mkdir -p "$PACKAGE_FOLDER" && cp "$SANDBOX_STATE/files/closed.qnpkg" "$PACKAGE_FOLDER/Update.qnpkg"
INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app "$INSTALLER"
)",
                        {"--as-user", "--applications-owner", "user", "--prompt", "deny", "--linger", "10"});
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(Lines(state_ / "prompts.log"), IsEmpty());
    EXPECT_EQ(Modes(Applications() / InstalledApp), StandardSampleModes());
    EXPECT_THAT(ExpectUpdated(Reports()),
                ElementsAre("Extract update", "Verify .new bundle", "Fixup app ownership",
                            "Rename current bundle to .old", "Rename .new bundle to current", "Delete .old bundle",
                            "Delete package"));
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
}

} // namespace
} // namespace Quillnote::Testing

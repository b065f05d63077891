// Apply mode, as the privileged instance runs it: root, with the target bundle and the package
// in the environment, reporting to the built-in DSN.
#include "tests/system/SystemTest.h"

#include <gmock/gmock.h>

#include <cctype>
#include <functional>
#include <fstream>

namespace Quillnote::Testing {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

struct ReplacementCase {
    const char* name;
    const char* installed;       // version at /Applications/Quillnote.app before the run, "" for none
    bool interruptedBefore;      // an earlier run left ".new" (with a stray file) and ".old" behind
    // The exact breadcrumb messages, in order, expected on the success event.
    std::vector<std::string> steps;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReplacementCase& scenario, std::ostream* out) { *out << scenario.name; }

class ApplyModeTest : public SystemTest {
protected:
    // Runs the installer in apply mode on /Applications/Quillnote.app with the 2.1.0 package,
    // put at HOME/NAME and then passed to DAMAGE when one is given.
    Run ApplyPackage(const std::string& name, const std::function<void(const fs::path&)>& damage = nullptr) {
        // The package always starts as the 2.1.0 sample; when DAMAGE is given, it changes the
        // package in place before the installer sees it.
        fs::create_directories(Home());
        fs::copy_file(SamplePackage("2.1.0"), Home() / name);
        if (damage) damage(Home() / name);
        // The path is quoted and built from $HOME, so the shell that RunScript starts expands it.
        return RunScript("INSTALLER_MODE=apply TARGET_APP_PATH=/Applications/Quillnote.app "
                         "PACKAGE_PATH=\"$HOME/" + name + "\" \"$INSTALLER\"\n");
    }
};

class ApplyModeReplacementTest : public ApplyModeTest, public ::testing::WithParamInterface<ReplacementCase> {};

// Every case must end the same way: 2.1.0 installed with nothing beside it, and one info-level
// success event whose breadcrumbs follow the case's steps.
TEST_P(ApplyModeReplacementTest, InstallsTheNewBundleAndReportsSuccess) {
    const ReplacementCase& scenario = GetParam();
    // An empty string means nothing installed, and testing its first character tells that apart.
    if (*scenario.installed) InstallSample(scenario.installed);
    // Lays out what an interrupted run leaves: a .new holding an extra file, and an .old; the
    // AfterInterruptedRun steps expect both to be deleted first.
    if (scenario.interruptedBefore) {
        InstallSample("2.0.0", "Quillnote.app.new");
        WriteFile(Applications() / "Quillnote.app.new" / "Contents" / "stray", "left by an interrupted run");
        InstallSample("2.0.0", "Quillnote.app.old");
    }
    Run run = ApplyPackage("Update.qnpkg");
    // Each test here returns before any expectation when the run was skipped.
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    // The stray file must not reach the installed bundle, which shows the old .new was deleted
    // rather than reused.
    EXPECT_FALSE(fs::exists(Applications() / InstalledApp / "Contents" / "stray"));
    // No .new, .old or lock may be left beside the target.
    EXPECT_THAT(Siblings(), IsEmpty());

    const ReceivedReports reports = Reports();
    ExpectDeliveredToBuiltInDsn(reports);
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    const auto event = reports.EventWithMessage("Apply successful");
    ASSERT_TRUE(event) << reports.Describe();
    EXPECT_EQ(event->value("level", ""), "info");
    ExpectBuildStamp(*event);
    // The whole tags object is compared, so an extra or missing tag fails as well as a wrong
    // value.
    EXPECT_EQ((*event)["tags"], (nlohmann::json{{"component", "installer"},
                                                {"installer_mode", "apply"},
                                                {"is_admin", "False"},
                                                {"is_root", "True"},
                                                {"sigchld", "default"}}));
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(*event), ElementsAreArray(scenario.steps));
    // Every breadcrumb on the event, not just the expected ones, must be an info-level flow step.
    for (const auto& breadcrumb : (*event)["breadcrumbs"]["values"]) {
        EXPECT_EQ(breadcrumb.value("category", ""), "flow");
        EXPECT_EQ(breadcrumb.value("level", ""), "info");
    }
    EXPECT_EQ((*event)["contexts"]["Apply"],
              (nlohmann::json{{"PackagePath", (Home() / "Update.qnpkg").string()},
                              {"TargetAppPath", "/Applications/Quillnote.app"}}));
    // The one session must end as exited with status 0.
    ExpectOneSession(reports, "exited", 0);
}

// The steps grow with what lies in /Applications. With nothing installed, no .old is made or
// deleted; after an interrupted run, two deletions come first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyModeReplacementTest,
    ::testing::Values(
        ReplacementCase{
            "FirstInstall", "", false, {"Extract update", "Verify .new bundle", "Rename .new bundle to current"}},
        ReplacementCase{"ReplacesInstalled",
                        "2.0.0",
                        false,
                        {"Extract update", "Verify .new bundle", "Rename current bundle to .old",
                         "Rename .new bundle to current", "Delete .old bundle"}},
        ReplacementCase{"AfterInterruptedRun",
                        "2.0.0",
                        true,
                        {"Delete existing .new bundle", "Delete existing .old bundle", "Extract update",
                         "Verify .new bundle", "Rename current bundle to .old", "Rename .new bundle to current",
                         "Delete .old bundle"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
    const char* name;
    // Turns a good package into a damaged one.
    void (*damage)(const fs::path& package);
};

void PrintTo(const DamageCase& scenario, std::ostream* out) { *out << scenario.name; }

class ApplyModeDamagedPackageTest : public ApplyModeTest, public ::testing::WithParamInterface<DamageCase> {};

// A package that cannot be unpacked must end with status 1, with 2.0.0 still installed and exactly
// one error event.
TEST_P(ApplyModeDamagedPackageTest, FailsWithStatusOneAndKeepsThePreviousBundle) {
    InstallSample("2.0.0");
    // Named as downloaded, so the message shows that it names the package that was given.
    const fs::path package = Home() / "Quillnote.Html.Mac.qnpkg";
    Run run = ApplyPackage(package.filename().string(), GetParam().damage);
    if (IsSkipped()) return;

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.0.0");
    EXPECT_THAT(Siblings(), IsEmpty());
    // The first instance deletes the package, not this one.
    EXPECT_TRUE(fs::exists(package));

    const ReceivedReports reports = Reports();
    EXPECT_FALSE(reports.EventWithMessage("Apply successful")) << reports.Describe();
    const auto errors = reports.ErrorEvents();
    // Exactly one error event, so a second report of the same failure also fails the test.
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    const auto& event = errors.front();
    EXPECT_EQ(event.value("level", ""), "error");
    EXPECT_EQ(ReceivedReports::Tag(event, "installer_mode"), "apply");
    const auto exception = ReceivedReports::Exception(event);
    EXPECT_EQ(exception.value("type", ""), "InvalidDataException");
    const std::string prefix = "Quillnote.Html.Mac.qnpkg could not be unpacked: ";
    const std::string message = exception.value("value", "");
    // ASSERT rather than EXPECT, because the substr below needs the message to be at least as long
    // as the prefix.
    ASSERT_THAT(message, StartsWith(prefix));
    // The archiver's complaint follows, trimmed.
    const std::string complaint = message.substr(prefix.size());
    EXPECT_FALSE(complaint.empty());
    // The complaint must begin and end with a character that is not whitespace.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(complaint.front())) ||
                 std::isspace(static_cast<unsigned char>(complaint.back())))
        << message;
    // Unpacking creates ".new" before the archiver runs; the clean-up removes what it wrote.
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(event),
                ElementsAreArray(std::vector<std::string>{"Extract update", "Delete .new bundle"}));
    // The context names the package exactly as it was given.
    EXPECT_EQ(event["contexts"]["Apply"]["PackagePath"], package.string());
    // The session ends as errored with status 1.
    ExpectOneSession(reports, "errored", 1);
}

// Bytes in the middle of the compressed executable: the archiver writes some entries, then fails.
void Corrupt(const fs::path& package) {
    // Opened for both reading and writing so that it is not truncated; 8 bytes are overwritten at
    // half the file size, and the file keeps its length.
    std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(fs::file_size(package) / 2));
    file.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
}

// Truncate comes from SystemTest, and Corrupt is defined above.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyModeDamagedPackageTest,
                         ::testing::Values(DamageCase{"Truncated", SystemTest::Truncate}, DamageCase{"Corrupted", Corrupt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Packages that unpack but must not replace the application, as a bad release or an attacker
// makes them: no application bundle inside, or none that the maker signed as it is.
struct RefusedPackageCase {
    const char* name;
    // Makes the package at its path.
    void (*make)(const fs::path& package);
    // The exact exception value expected; the first three cases build theirs from NoBundle.
    std::string message;
};

void PrintTo(const RefusedPackageCase& scenario, std::ostream* out) { *out << scenario.name; }

// Prefix shared by packages that unpack but hold no usable bundle.
const std::string NoBundle = "Update.qnpkg holds no application bundle: ";

class ApplyModeRefusedPackageTest : public ApplyModeTest, public ::testing::WithParamInterface<RefusedPackageCase> {};

TEST_P(ApplyModeRefusedPackageTest, FailsWithStatusOneAndKeepsTheInstalledApplication) {
    InstallSample("2.0.0");
    // A snapshot of the installed bundle, compared after the run to show nothing in it changed.
    const auto installed = Tree(Applications() / InstalledApp);
    Run run = ApplyPackage("Update.qnpkg", GetParam().make);
    if (IsSkipped()) return;

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Tree(Applications() / InstalledApp), installed);
    EXPECT_THAT(Siblings(), IsEmpty());

    const ReceivedReports reports = Reports();
    EXPECT_FALSE(reports.EventWithMessage("Apply successful")) << reports.Describe();
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    const auto exception = ReceivedReports::Exception(errors.front());
    EXPECT_EQ(exception.value("type", ""), "InvalidDataException");
    EXPECT_EQ(exception.value("value", ""), GetParam().message);
    // Checked before anything was moved; what was unpacked is gone again.
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(errors.front()),
                ElementsAre("Extract update", "Verify .new bundle", "Delete .new bundle"));
    ExpectOneSession(reports, "errored", 1);
}

// The signing cases are built from the 2.1.0 sample changed in one way each, and each expected
// message names the change.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyModeRefusedPackageTest,
    ::testing::Values(
        // "Quillnote.app/Contents/..." at the top: packed with the bundle's own folder.
        RefusedPackageCase{"BundleInItsOwnFolder",
                           [](const fs::path& package) {
                               // Only this case passes true to Pack, and its expected message
                               // matches that of a package with no bundle.
                               SystemTest::Pack(SystemTest::SampleBundle("2.1.0"), package, true);
                           },
                           NoBundle + "Contents/Info.plist is missing"},
        RefusedPackageCase{"NoBundleAtAll",
                           [](const fs::path& package) {
                               // Any content without Contents/Info.plist at the top is refused
                               // with the same message.
                               const fs::path folder = package.parent_path() / "notes";
                               fs::create_directories(folder);
                               std::ofstream(folder / "README") << "not an application\n";
                               SystemTest::Pack(folder, package);
                           },
                           NoBundle + "Contents/Info.plist is missing"},
        RefusedPackageCase{"ExecutableMissing",
                           [](const fs::path& package) {
                               const fs::path bundle = package.parent_path() / "source" / "Quillnote.app";
                               SystemTest::CopySample("2.1.0", bundle);
                               // Info.plist still names the executable, so the message cites both.
                               fs::remove(bundle / "Contents" / "MacOS" / "Quillnote");
                               SystemTest::Pack(bundle, package);
                           },
                           NoBundle +
                               "Contents/MacOS/Quillnote, the executable that Contents/Info.plist names, is missing"},
        RefusedPackageCase{"Unsigned",
                           [](const fs::path& package) { SystemTest::PackChangedSample(package, SystemTest::Unsign); },
                           std::string(SystemTest::NoSignature) + SystemTest::UnsignedReason},
        RefusedPackageCase{"ExecutableReplaced",
                           [](const fs::path& package) {
                               SystemTest::PackChangedSample(package, SystemTest::ReplaceExecutable);
                           },
                           std::string(SystemTest::NoSignature) + SystemTest::ReplacedExecutableReason},
        // What may run and which folders there are is the maker's to say, as much as what the files hold.
        RefusedPackageCase{"EmptyFolderAdded",
                           [](const fs::path& package) {
                               SystemTest::PackChangedSample(package, [](const fs::path& bundle) {
                                   // The added folder is empty and open to all; an empty added
                                   // folder is enough for the package to be refused.
                                   fs::create_directory(bundle / "Contents" / "Drop");
                                   fs::permissions(bundle / "Contents" / "Drop", fs::perms::all);
                               });
                           },
                           std::string(SystemTest::NoSignature) + "an unsealed folder was added: Contents/Drop"},
        RefusedPackageCase{"ExecutableNotExecutable",
                           [](const fs::path& package) {
                               SystemTest::PackChangedSample(package, [](const fs::path& bundle) {
                                   // Mode 0644 keeps the file's content but drops every execute
                                   // bit.
                                   fs::permissions(bundle / "Contents" / "MacOS" / "Quillnote", fs::perms(0644));
                               });
                           },
                           std::string(SystemTest::NoSignature) +
                               "a sealed file is no longer executable: Contents/MacOS/Quillnote"},
        RefusedPackageCase{"ResourceMadeExecutable",
                           [](const fs::path& package) {
                               SystemTest::PackChangedSample(package, [](const fs::path& bundle) {
                                   // Mode 0755 adds execute bits to a sealed resource.
                                   fs::permissions(bundle / "Contents" / "Resources" / "Quillnote.txt",
                                                   fs::perms(0755));
                               });
                           },
                           std::string(SystemTest::NoSignature) +
                               "a sealed file was made executable: Contents/Resources/Quillnote.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another replacement of the target is at work: it holds the lock beside the target, and its ".new"
// lies there. The privileged instance fails at once and touches neither, nor the package.
TEST_F(ApplyModeTest, AnotherReplacementAtWorkMakesItFailAtOnceTouchingNothing) {
    InstallSample("2.0.0");
    InstallSample("2.1.0", "Quillnote.app.new");
    fs::create_directories(Home());
    fs::copy_file(SamplePackage("2.1.0"), Home() / "Update.qnpkg");
    const auto installed = Tree(Applications() / InstalledApp);
    const auto othersNew = Tree(Applications() / "Quillnote.app.new");
    // flock -o holds the lock on the .lock file while the installer runs, and closes its own
    // descriptor first, so the installer finds the lock taken rather than inheriting it.
    Run run = RunScript("flock -o /Applications/Quillnote.app.lock env INSTALLER_MODE=apply "
                        "TARGET_APP_PATH=/Applications/Quillnote.app PACKAGE_PATH=\"$HOME/Update.qnpkg\" "
                        "\"$INSTALLER\"\n");
    if (IsSkipped()) return;

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Tree(Applications() / InstalledApp), installed);
    EXPECT_EQ(Tree(Applications() / "Quillnote.app.new"), othersNew);
    // The lock file made by flock and the other run's .new are the only names beside the target.
    EXPECT_THAT(Siblings(), ElementsAre("Quillnote.app.lock", "Quillnote.app.new"));
    // The package is kept after this failure.
    EXPECT_TRUE(fs::exists(Home() / "Update.qnpkg"));

    const ReceivedReports reports = Reports();
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(errors.front(), "installer_mode"), "apply");
    const auto exception = ReceivedReports::Exception(errors.front());
    EXPECT_EQ(exception.value("type", ""), "ReplacementRunningException");
    EXPECT_EQ(exception.value("value", ""), "Another replacement of '/Applications/Quillnote.app' is running: "
                                            "'/Applications/Quillnote.app.lock' is locked.");
    // No breadcrumbs: it failed before any step began.
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(errors.front()), IsEmpty());
}

// Modes the packer gave that would let others change the application, or lock its owner out: the
// privileged instance installs the maker's bundle, with the modes that only let root change it.
struct ModesCase {
    const char* name;
    void (*edit)(const fs::path& bundle);
};

void PrintTo(const ModesCase& scenario, std::ostream* out) { *out << scenario.name; }

class ApplyModeStandardModesTest : public ApplyModeTest, public ::testing::WithParamInterface<ModesCase> {};

TEST_P(ApplyModeStandardModesTest, InstallsTheBundleWithModesThatOnlyItsOwnerCanChange) {
    InstallSample("2.0.0");
    Run run =
        ApplyPackage("Update.qnpkg", [&](const fs::path& package) { PackChangedSample(package, GetParam().edit); });
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The installed tree must equal the unchanged sample's, and its modes the standard ones, so
    // the modes set by the packer are not kept.
    EXPECT_EQ(Tree(Applications() / InstalledApp), Tree(SampleBundle("2.1.0")));
    EXPECT_EQ(Modes(Applications() / InstalledApp), StandardSampleModes());
    EXPECT_THAT(Siblings(), IsEmpty());
    const ReceivedReports reports = Reports();
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    EXPECT_TRUE(reports.EventWithMessage("Apply successful")) << reports.Describe();
}

// fs::perms takes the number as it is, so 04755 keeps its set-user-ID bit as perms::set_uid.
void SetMode(const fs::path& path, unsigned mode) { fs::permissions(path, fs::perms(mode)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyModeStandardModesTest,
    ::testing::Values(ModesCase{"ExecutableWritableByEveryone",
                                [](const fs::path& bundle) { SetMode(bundle / "Contents/MacOS/Quillnote", 0777); }},
                      ModesCase{"FoldersWritableByEveryone",
                                [](const fs::path& bundle) {
                                    SetMode(bundle / "Contents", 0777);
                                    SetMode(bundle / "Contents/MacOS", 0777);
                                }},
                      ModesCase{"ClosedToOthersAndSetUserId",
                                [](const fs::path& bundle) {
                                    // Closes a resource and its folder to everyone but the owner,
                                    // and makes the executable set-user-ID.
                                    SetMode(bundle / "Contents/Resources/Quillnote.txt", 0600);
                                    SetMode(bundle / "Contents/Resources", 0700);
                                    SetMode(bundle / "Contents/MacOS/Quillnote", 04755);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Targets that the privileged instance must not replace: it runs as root, so whatever
// TARGET_APP_PATH names outside /Applications would be emptied.
struct RefusedTargetCase {
    const char* name;
    // As the shell sees it ($HOME expands); nullptr leaves TARGET_APP_PATH unset.
    const char* target;
    bool linkInApplications; // /Applications/Shelf -> $HOME
    const char* type;
    const char* message; // $HOME stands for the home folder
};

void PrintTo(const RefusedTargetCase& scenario, std::ostream* out) { *out << scenario.name; }

class ApplyModeRefusedTargetTest : public ApplyModeTest, public ::testing::WithParamInterface<RefusedTargetCase> {};

TEST_P(ApplyModeRefusedTargetTest, RefusesBeforeTouchingAnythingWithStatusOne) {
    const RefusedTargetCase& scenario = GetParam();
    InstallSample("2.0.0");
    fs::create_directories(Home() / "Documents");
    std::ofstream(Home() / "Documents" / "letter.txt") << "Dear Ann,\n";
    fs::copy_file(SamplePackage("2.1.0"), Home() / "Update.qnpkg");
    // /Applications/Shelf points at the home folder, so /Applications/Shelf/Documents names the
    // home Documents folder even though it starts with /Applications.
    if (scenario.linkInApplications) fs::create_directory_symlink(Home(), Applications() / "Shelf");
    // Both trees are snapshotted after setup, so the run must change neither.
    const auto home = Tree(Home());
    const auto applications = Tree(Applications());

    // With no target, the variable is left out entirely, which gives the Missing case.
    const std::string target =
        scenario.target ? "TARGET_APP_PATH=\"" + std::string(scenario.target) + "\" " : std::string();
    Run run = RunScript("INSTALLER_MODE=apply " + target + "PACKAGE_PATH=\"$HOME/Update.qnpkg\" \"$INSTALLER\"\n");
    if (IsSkipped()) return;

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Tree(Home()), home);
    EXPECT_EQ(Tree(Applications()), applications);

    const ReceivedReports reports = Reports();
    EXPECT_FALSE(reports.EventWithMessage("Apply successful")) << reports.Describe();
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(errors.front(), "installer_mode"), "apply");
    const auto exception = ReceivedReports::Exception(errors.front());
    EXPECT_EQ(exception.value("type", ""), scenario.type);
    std::string message = scenario.message;
    // Replaces each "$HOME", 5 characters long, with the home path, so the expected message
    // matches what the shell expanded.
    for (size_t at; (at = message.find("$HOME")) != std::string::npos;) message.replace(at, 5, Home().string());
    EXPECT_EQ(exception.value("value", ""), message);
    // Refused before the replacement began: no step ran.
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(errors.front()), IsEmpty());
    // The session ends as errored with status 1.
    ExpectOneSession(reports, "errored", 1);
}

// In DotsLeadingOut, if HOME is /h, the target reads /Applications/../h/Documents, which lies
// outside /Applications even though it starts with that text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyModeRefusedTargetTest,
    ::testing::Values(
        RefusedTargetCase{"PlainFolderOutside", "$HOME/Documents", false, "ArgumentException",
                          "Refusing to replace '$HOME/Documents': it does not lie in /Applications. "
                          "(Parameter 'TARGET_APP_PATH')"},
        RefusedTargetCase{"DotsLeadingOut", "/Applications/..$HOME/Documents", false, "ArgumentException",
                          "Refusing to replace '/Applications/..$HOME/Documents': it does not lie in /Applications. "
                          "(Parameter 'TARGET_APP_PATH')"},
        RefusedTargetCase{"LinkInsideLeadingOut", "/Applications/Shelf/Documents", true, "ArgumentException",
                          "Refusing to replace '/Applications/Shelf/Documents': it does not lie in /Applications. "
                          "(Parameter 'TARGET_APP_PATH')"},
        RefusedTargetCase{"Missing", nullptr, false, "MissingArgumentException",
                          "Value cannot be null. (Parameter 'TARGET_APP_PATH')"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quillnote::Testing

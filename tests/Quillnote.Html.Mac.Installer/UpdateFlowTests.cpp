/*
 * Checks how the update flow chooses the bundle it replaces, and how Tasks::Update behaves before
 * any unpacking when the package or the origin app gets in the way. ApplicationsFolderTest builds
 * a real tree of folders and links. Against it, ResolveInApplicationsFolder, UpdateTarget and
 * ApplyTarget are compared on paths resolved on the disk. Where a path is refused, UpdateTarget
 * falls back to Constants::InstalledAppPath and ApplyTarget throws. UpdateFlowTest points HOME at
 * a temp folder, unsets XDG_DATA_HOME and clears the launch-on-exit path. It then runs Update with
 * an empty package path and reads the breadcrumbs, context and launch path it left behind.
 */
#include "InstallerTestSupport.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "platform/runtime/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Testing;
using Platform::Runtime::TimeSpan;

// The folders of one applications folder's neighbourhood, made on the disk:
//   Applications/{Sub, LinkIn -> Sub, LinkOut -> ../Outside}, Outside, LinkToApps -> Applications,
//   applications (another folder, as on a case-sensitive disk), ApplicationsOld,
//   shared, and Shared -> shared (one folder under two spellings, as on a case-insensitive disk).
class ApplicationsFolderTest : public ::testing::Test {
protected:
    // create_directories also makes Applications on the way to Applications/Sub.
    void SetUp() override {
        for (const char* folder : {"Applications/Sub", "Outside", "applications", "ApplicationsOld", "shared"})
            std::filesystem::create_directories(root_ + "/" + folder);
        // A relative link target is read from the link's own folder, so LinkIn leads to
        // Applications/Sub and LinkOut leads to Outside beside Applications.
        std::filesystem::create_directory_symlink("Sub", root_ + "/Applications/LinkIn");
        std::filesystem::create_directory_symlink("../Outside", root_ + "/Applications/LinkOut");
        std::filesystem::create_directory_symlink("Applications", root_ + "/LinkToApps");
        std::filesystem::create_directory_symlink("shared", root_ + "/Shared");
    }

    // "$" stands for the folder the test works in.
    std::string At(const std::string& path) const {
        // With root_ R, "$/Applications" becomes R + "/Applications". Paths without "$" stay as
        // written, so the relative and empty cases are tested as given.
        return path.starts_with("$") ? root_ + path.substr(1) : path;
    }

    // temp_ is declared before root_, and members initialize in declaration order, so the folder
    // exists when root_ asks the disk for its real path.
    TempFolder temp_;
    // The test's folder as the disk names it, so that expected paths are real paths too.
    std::string root_ = Platform::Runtime::Files::GetRealPath(temp_.Path());
};

TEST_F(ApplicationsFolderTest, OnlyPathsThatLieInTheApplicationsFolderOnTheDiskAreTargets) {
    struct Case {
        const char* folder;
        const char* path;
        std::optional<const char*> resolved;  // nullopt: refused
    };
    // No bundle is ever created here. The cases show that the folder holding the last name must
    // exist and resolve inside the applications folder, while the last name itself is kept.
    // Trailing separators are dropped. A last name of "." or "..", a relative path and an empty
    // path are refused.
    const Case cases[] = {
        {"$/Applications", "$/Applications/Quillnote.app", "$/Applications/Quillnote.app"},
        {"$/Applications", "$/Applications/Sub/Quillnote Beta.app", "$/Applications/Sub/Quillnote Beta.app"},
        // Dots and separators are resolved on the disk.
        {"$/Applications", "$/Applications/./Quillnote.app", "$/Applications/Quillnote.app"},
        {"$/Applications", "$/Applications/Sub/../Quillnote.app", "$/Applications/Quillnote.app"},
        {"$/Applications", "$/Applications//Quillnote.app", "$/Applications/Quillnote.app"},
        {"$/Applications", "$/Applications/Quillnote.app/", "$/Applications/Quillnote.app"},
        {"$/Applications", "$/Applications/Quillnote.app//", "$/Applications/Quillnote.app"},
        {"$/Applications/", "$/Applications/Quillnote.app", "$/Applications/Quillnote.app"},
        {"$/Applications", "$/Applications/../Outside/Victim.app", std::nullopt},
        {"$/Applications", "$/Applications/Missing/../Quillnote.app", std::nullopt},
        {"$/Applications", "$/Applications/Missing/Quillnote.app", std::nullopt},
        // The folder itself, or a name that leads back to it or above, is no bundle in it.
        {"$/Applications", "$/Applications", std::nullopt},
        {"$/Applications", "$/Applications/", std::nullopt},
        {"$/Applications", "$/Applications/.", std::nullopt},
        {"$/Applications", "$/Applications/..", std::nullopt},
        {"$/Applications", "$/Applications/Sub/..", std::nullopt},
        {"$/Applications", "$/ApplicationsOld/Quillnote.app", std::nullopt},
        // Links lead where they point.
        {"$/Applications", "$/Applications/LinkOut/Victim.app", std::nullopt},
        {"$/Applications", "$/Applications/LinkIn/Quillnote.app", "$/Applications/Sub/Quillnote.app"},
        {"$/Applications", "$/LinkToApps/Quillnote.app", "$/Applications/Quillnote.app"},
        // Another case is another folder, or none, unless it is the same folder.
        {"$/Applications", "$/applications/Quillnote.app", std::nullopt},
        {"$/Applications", "$/APPLICATIONS/Quillnote.app", std::nullopt},
        {"$/Shared", "$/shared/Quillnote.app", "$/shared/Quillnote.app"},
        {"$/Applications", "Applications/Quillnote.app", std::nullopt},
        {"$/Applications", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // At expands both the folder and the path, so each case can be written relative to the
        // test's folder.
        const std::string folder = At(c.folder), path = At(c.path);
        SCOPED_TRACE(std::string(c.folder) + " | " + c.path);
        const std::optional<std::string> expected =
            c.resolved ? std::optional<std::string>(At(*c.resolved)) : std::nullopt;
        // All three functions come to the same decision: UpdateTarget replaces a refusal with the
        // installed path, and ApplyTarget throws ArgumentException instead.
        EXPECT_EQ(Tasks::ResolveInApplicationsFolder(path, folder), expected);
        // Update mode and apply mode take the same decision.
        EXPECT_EQ(Tasks::UpdateTarget(path, folder), expected.value_or(Constants::InstalledAppPath));
        if (expected)
            EXPECT_EQ(Tasks::ApplyTarget(path, folder), *expected);
        else
            EXPECT_THROW(Tasks::ApplyTarget(path, folder), Platform::Runtime::ArgumentException);
    }
}

TEST_F(ApplicationsFolderTest, WithoutAPathUpdatesTheInstalledPathAndApplyRefuses) {
    const std::string folder = At("$/Applications");
    // A missing path throws MissingArgumentException, while a refused path throws the broader
    // ArgumentException.
    EXPECT_EQ(Tasks::UpdateTarget(std::nullopt, folder), Constants::InstalledAppPath);
    EXPECT_THROW(Tasks::ApplyTarget(std::nullopt, folder), Platform::Runtime::MissingArgumentException);
    // The first instance passes the installed path, whatever the disk holds.
    EXPECT_EQ(Tasks::ApplyTarget(Constants::InstalledAppPath, folder), Constants::InstalledAppPath);
    try {
        Tasks::ApplyTarget(At("$/Outside/Victim.app"), folder);
        FAIL() << "a target outside was accepted";
    } catch (const Platform::Runtime::ArgumentException& error) {
        // The message names the refused path and the folder, and ends with the parameter name
        // TARGET_APP_PATH.
        EXPECT_EQ(error.Message(), "Refusing to replace '" + At("$/Outside/Victim.app") + "': it does not lie in " +
                                       folder + ". (Parameter 'TARGET_APP_PATH')");
    }
}

TEST(UpdateTargetTest, ProcessIdIsADecimalNumberWithBlanksAndSignAllowed) {
    // Surrounding blanks and one sign are allowed, and negative values are kept. "2147483648", one
    // past the int32 maximum, is refused, as are empty text, only blanks, hex, trailing letters
    // and two signs.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int32_t>>> cases = {
        {"4242", 4242}, {" 77 ", 77}, {"+5", 5},          {"-12", -12},          {"", std::nullopt},
        {"  ", std::nullopt}, {"12a", std::nullopt}, {"0x10", std::nullopt}, {"2147483648", std::nullopt},
        {"+-5", std::nullopt}, {"-+5", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& [text, pid] : cases) {
        SCOPED_TRACE(text.value_or("<missing>"));
        EXPECT_EQ(Tasks::ParseProcessId(text), pid);
    }
}

class UpdateFlowTest : public ::testing::Test {
protected:
    // With XDG_DATA_HOME unset, the XDG rules put the data home at HOME/.local/share, which this
    // makes inside the temp folder.
    void SetUp() override {
        // A home folder as the system lays it out, with its data home.
        Platform::Runtime::Files::CreateDirectory(home_ / ".local/share");
        ClearBreadcrumbs();
        // The launch-on-exit path is program-wide state, so it is cleared both before and after
        // each test.
        Program::SetAppPathToLaunchOnExit(std::nullopt);
    }
    void TearDown() override { Program::SetAppPathToLaunchOnExit(std::nullopt); }

    // Only OriginAppExit is shortened, to 300 ms, so a lingering app times out quickly while the
    // other limits keep their defaults.
    Tasks::Limits ShortLimits() const {
        Tasks::Limits limits;
        limits.OriginAppExit = TimeSpan::FromMilliseconds(300);
        return limits;
    }

    TempFolder home_;
    // The fixture's variables are set while it is constructed and restored when it is destroyed,
    // after TearDown. home_ comes first so its path exists when HOME is set.
    ScopedVariable homeVariable_{"HOME", home_.Path()};
    ScopedVariable dataHomeVariable_{"XDG_DATA_HOME", std::nullopt};
};

// With an empty package path, Update fails with "No package found". Before that it records
// APP_PATH as the path to open on exit, and sets the "Update" context to OriginAppPath and then
// OriginAppPidString, with the unset APP_PID kept as nullopt.
TEST_F(UpdateFlowTest, FailedReplacementRecordsTheOriginApplication) {
    ScopedVariable appPath("APP_PATH", "/Users/ann/Desktop/Quillnote.app");
    ScopedVariable appPid("APP_PID", std::nullopt);
    try {
        Tasks::Update("", ShortLimits());
        FAIL() << "expected the missing package to fail the update";
    } catch (const Platform::Runtime::Exception& e) {
        EXPECT_EQ(e.Message(), "No package found");
    }
    EXPECT_EQ(Program::AppPathToLaunchOnExit(), "/Users/ann/Desktop/Quillnote.app");
    auto context = RecordedContext("Update");
    ASSERT_EQ(context.size(), 2u);
    EXPECT_EQ(context[0].first, "OriginAppPath");
    EXPECT_EQ(context[0].second, "/Users/ann/Desktop/Quillnote.app");
    EXPECT_EQ(context[1].first, "OriginAppPidString");
    EXPECT_EQ(context[1].second, std::nullopt);
}

// Without APP_PATH, the installed path becomes the one to open on exit. An empty APP_PID parses to
// no number, so no wait step is recorded.
TEST_F(UpdateFlowTest, FailedReplacementWithoutAppPathRecordsTheInstalledPath) {
    ScopedVariable appPath("APP_PATH", std::nullopt);
    ScopedVariable appPid("APP_PID", "");
    EXPECT_THROW(Tasks::Update("", ShortLimits()), Platform::Runtime::Exception);
    EXPECT_EQ(Program::AppPathToLaunchOnExit(), Constants::InstalledAppPath);
    auto messages = RecordedMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Wait for app to exit"), 0) << "an empty pid is no number";
}

TEST_F(UpdateFlowTest, AnOriginAppThatIsGoneIsNotWaitedFor) {
    Platform::Runtime::ProcessStartInfo quick;
    quick.FileName = "/bin/true";
    auto gone = Platform::Runtime::Process::Start(quick);
    // The process has ended before Update looks for it, so the only thing that can be waited on is
    // a process id with nothing behind it.
    ASSERT_TRUE(gone->WaitForExit(TimeSpan::FromSeconds(5)));

    ScopedVariable appPath("APP_PATH", std::nullopt);
    // The blanks around the id are allowed by ParseProcessId. The first two breadcrumbs must be
    // the wait step and "App already exited".
    ScopedVariable appPid("APP_PID", " " + std::to_string(gone->Id()) + " ");
    EXPECT_THROW(Tasks::Update("", ShortLimits()), Platform::Runtime::Exception);
    auto messages = RecordedMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Wait for app to exit");
    EXPECT_EQ(messages[1], "App already exited");
}

TEST_F(UpdateFlowTest, AnOriginAppThatDoesNotQuitEndsTheUpdateWithoutAPathToOpen) {
    Platform::Runtime::ProcessStartInfo lingering;
    lingering.FileName = "/bin/sleep";
    lingering.Arguments = {"30"};
    auto app = Platform::Runtime::Process::Start(lingering);

    // The 30 s sleep outlives the 300 ms OriginAppExit limit, so Update throws the time-out
    // message, leaves no path to open, and never reaches the "Extract update" step.
    ScopedVariable appPath("APP_PATH", "/Applications/Quillnote.app");
    ScopedVariable appPid("APP_PID", std::to_string(app->Id()));
    try {
        Tasks::Update("", ShortLimits());
        ADD_FAILURE() << "expected the wait to time out";
    } catch (const Platform::Runtime::Exception& e) {
        EXPECT_EQ(e.Message(), "Timed out waiting for the main application to exit.");
    }
    // Ends the sleep, which the time-out left running.
    app->Kill();
    EXPECT_EQ(Program::AppPathToLaunchOnExit(), std::nullopt);
    auto messages = RecordedMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Extract update"), 0);
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

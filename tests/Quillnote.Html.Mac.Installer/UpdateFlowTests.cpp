#include "InstallerTestSupport.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "platform/runtime/Process.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Testing;
using Platform::Runtime::TimeSpan;

TEST(UpdateTargetTest, OnlyBundlesInsideTheApplicationsFolderAreReplacedInPlace) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"/Applications/Quillnote.app", "/Applications/Quillnote.app"},
        {"/applications/Quillnote Beta.app", "/applications/Quillnote Beta.app"},
        {"/Applications/Tools/Deep/Quillnote.app", "/Applications/Tools/Deep/Quillnote.app"},
        {"/Applications", Constants::InstalledAppPath},
        {"/Users/ann/Applications/Quillnote.app", Constants::InstalledAppPath},
        {"", Constants::InstalledAppPath},
        {std::nullopt, Constants::InstalledAppPath},
    };
    for (const auto& [appPath, target] : cases) {
        SCOPED_TRACE(appPath.value_or("<missing>"));
        EXPECT_EQ(Tasks::UpdateTarget(appPath), target);
    }
}

TEST(UpdateTargetTest, ProcessIdIsADecimalNumberWithBlanksAndSignAllowed) {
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
    void SetUp() override {
        // A home folder as the system lays it out, with its data home.
        Platform::Runtime::Files::CreateDirectory(home_ / ".local/share");
        ClearBreadcrumbs();
        Program::SetAppPathToLaunchOnExit(std::nullopt);
    }
    void TearDown() override { Program::SetAppPathToLaunchOnExit(std::nullopt); }

    Tasks::Limits ShortLimits() const {
        Tasks::Limits limits;
        limits.OriginAppExit = TimeSpan::FromMilliseconds(300);
        return limits;
    }

    TempFolder home_;
    ScopedVariable homeVariable_{"HOME", home_.Path()};
    ScopedVariable dataHomeVariable_{"XDG_DATA_HOME", std::nullopt};
};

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
    ASSERT_TRUE(gone->WaitForExit(TimeSpan::FromSeconds(5)));

    ScopedVariable appPath("APP_PATH", std::nullopt);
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

    ScopedVariable appPath("APP_PATH", "/Applications/Quillnote.app");
    ScopedVariable appPid("APP_PID", std::to_string(app->Id()));
    try {
        Tasks::Update("", ShortLimits());
        ADD_FAILURE() << "expected the wait to time out";
    } catch (const Platform::Runtime::Exception& e) {
        EXPECT_EQ(e.Message(), "Timed out waiting for the main application to exit.");
    }
    app->Kill();
    EXPECT_EQ(Program::AppPathToLaunchOnExit(), std::nullopt);
    auto messages = RecordedMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Extract update"), 0);
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

// The application delegate in the headless backend: the menu, the window it builds, and the
// install worker it starts, with the install itself played by the test.

#include "Quillnote.Html.Mac.Installer/AppDelegate.h"

#include "Quillnote.Html.Mac.Installer/Program.h"

#include "WindowTestSupport.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSButton.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/runtime/Exception.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <thread>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::AppKit;
using Platform::Foundation::NSMakeRect;
using Platform::Runtime::TimeSpan;

// Fixture for the delegate tests. Each test runs on the headless backend with the process-wide
// launch-on-exit path cleared, so a success recorded by an earlier test cannot satisfy a later
// check of AppPathToLaunchOnExit.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::UseBackend("headless");
        Program::SetAppPathToLaunchOnExit(std::nullopt);
    }
    // The shared application outlives each test, so the delegate is detached here; otherwise the
    // next test would begin with this one still attached.
    void TearDown() override { NSApplication::sharedApplication()->setDelegate(nullptr); }

    // The tests take any NSButton among the root view's subviews as the sign that the failure view
    // is up; the download view shows none.
    static bool HasFailureButton(const ViewController& controller) {
        for (const auto& view : controller.RootView()->subviews())
            if (std::dynamic_pointer_cast<NSButton>(view)) return true;
        return false;
    }

    // Collects the report events, tags and extras raised while the test runs.
    Testing::ReportRecorder reports_;
};

// The install callback receives the channel, the admin user and the controller. It drives the
// controller like a download, then throws, so the delegate must switch to the failure view and
// report the failure exactly once.
TEST_F(AppDelegateTest, BuildsTheWindowRunsTheInstallAndShowsItsFailure) {
    std::string channelSeen, userSeen;
    auto delegate = std::make_shared<AppDelegate>(
        [&](const std::string& channel, const std::string& user, const std::shared_ptr<ViewController>& controller) {
            // Kept so the arguments can be checked after the loop has ended.
            channelSeen = channel;
            userSeen = user;
            controller->ActivityChanged("Downloading Quillnote...");
            controller->ProgressChanged(30);
            throw Platform::Runtime::IOException("No space left on device");
        });
    // Passed through to the install callback as its second argument, as checked below.
    delegate->SetCurrentAdminUser("ann");
    NSApplication::sharedApplication()->setDelegate(delegate);

    bool failureShown = false;
    // The application loop runs here while the driver waits elsewhere. The result is false if the
    // loop was not stopped within 20 seconds.
    bool ranInTime = Testing::RunLoopWithDriver(
        [&] {
            // The predicate runs on the main thread, which is where the controller's views are
            // read; it is polled for up to 10 seconds.
            failureShown = Testing::WaitOnMainThread([&] { return HasFailureButton(*delegate->Controller()); },
                                                     TimeSpan::FromSeconds(10));
            // The failure view stays: only the user ends the run.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The failure view does not end the loop by itself, so the driver has to stop it.
            EXPECT_TRUE(Testing::StopApplication());
        },
        TimeSpan::FromSeconds(20));
    ASSERT_TRUE(ranInTime);
    ASSERT_TRUE(failureShown);

    EXPECT_EQ(channelSeen, "Live");
    EXPECT_EQ(userSeen, "ann");
    EXPECT_EQ(reports_.Tag("channel"), "Live");

    const auto& window = delegate->Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Quillnote Installer");
    EXPECT_EQ(window->frame().size, (Platform::Foundation::NSSize{460, 84}));
    EXPECT_EQ(window->styleMask(), 3u);
    EXPECT_EQ(window->backingType(), NSBackingStoreBuffered);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->delegate());
    EXPECT_EQ(window->contentViewController(), delegate->Controller());
    EXPECT_EQ(window->contentView(), delegate->Controller()->RootView());
    // The root view fills the whole 460 by 84 content area from the origin.
    EXPECT_EQ(window->contentView()->frame(), NSMakeRect(0, 0, 460, 84));

    // The main menu holds one item whose submenu holds only Quit on the key "q"; the quit test
    // below fires that item's action.
    auto menu = NSApplication::sharedApplication()->mainMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->numberOfItems(), 1);
    auto applicationMenu = menu->itemAtIndex(0)->submenu();
    ASSERT_TRUE(applicationMenu);
    ASSERT_EQ(applicationMenu->numberOfItems(), 1);
    EXPECT_EQ(applicationMenu->itemAtIndex(0)->title(), "Quit");
    EXPECT_EQ(applicationMenu->itemAtIndex(0)->keyEquivalent(), "q");
    EXPECT_TRUE(applicationMenu->itemAtIndex(0)->action());

    // Taken out of its superview, the progress bar is gone from the failure view, and the activity
    // line has been replaced by the failure message.
    EXPECT_EQ(delegate->Controller()->ActivityText()->string(), "Install failed. Please get in touch if this persists.");
    EXPECT_FALSE(delegate->Controller()->ProgressBar()->superview());
    // A failed install leaves nothing to launch on exit, unlike the success test below.
    EXPECT_FALSE(Program::AppPathToLaunchOnExit());

    auto events = reports_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Testing::EventTag(events[0], "outcome"), "failed");
    EXPECT_EQ(Testing::EventTag(events[0], "channel"), "Live");
    // The thrown exception is the last entry of the event's exception values.
    EXPECT_EQ(events[0]["exception"]["values"].back()["type"], "IOException");
}

// The callback reports 100 percent and returns normally. Nothing else stops the loop, so its
// ending within 20 seconds is the success path's own doing.
TEST_F(AppDelegateTest, ASuccessfulInstallEndsTheLoopAndLeavesTheInstalledApplicationToOpen) {
    auto delegate = std::make_shared<AppDelegate>(
        [](const std::string&, const std::string&, const std::shared_ptr<ViewController>& controller) {
            controller->ProgressChanged(100);
        });
    NSApplication::sharedApplication()->setDelegate(delegate);

    // The driver does nothing: the window itself stops the loop.
    EXPECT_TRUE(Testing::RunLoopWithDriver([] {}, TimeSpan::FromSeconds(20)));

    // The installed application recorded for launch once the process exits.
    EXPECT_EQ(Program::AppPathToLaunchOnExit(), "/Applications/Quillnote.app");
    auto events = reports_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"]["formatted"], "Install successful");
    EXPECT_EQ(Testing::EventTag(events[0], "outcome"), "installed");
}

// The "threadsafe" death-test style runs each EXPECT_EXIT in a fresh child of the test binary,
// which is needed because the delegate has already started its install worker thread here.
TEST_F(AppDelegateTest, QuitAndClosingTheWindowEndTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto delegate = std::make_shared<AppDelegate>(
        [](const std::string&, const std::string&, const std::shared_ptr<ViewController>&) {
            // Keeps the flow running while the user quits.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    NSApplication::sharedApplication()->setDelegate(delegate);
    // Called directly with no run loop: this builds the menu and window and starts the worker.
    delegate->DidFinishLaunching();

    auto quit = NSApplication::sharedApplication()->mainMenu()->itemAtIndex(0)->submenu()->itemAtIndex(0);
    // Each of these ends only the child process, with exit code 0; the parent goes on with the
    // same delegate.
    EXPECT_EXIT(quit->performAction(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(delegate->Window()->performClose(nullptr), ::testing::ExitedWithCode(0), "");

    // The worker of this process hands its outcome to the window; let it through.
    EXPECT_TRUE(Quillnote::Testing::Eventually(
        [] {
            // With no run loop in the parent, the worker's outcome waits in the main-thread queue.
            // Draining it by hand lets the window handle the success, which sets the launch path.
            Platform::Foundation::MainThreadQueue::RunPending();
            return Program::AppPathToLaunchOnExit().has_value();
        },
        std::chrono::seconds(10)));
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

// The installer window's views in the headless backend. The test thread is the main thread.

#include "Quillnote.Html.Mac.Installer/ViewController.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/MailLink.h"
#include "Quillnote.Html.Mac.Installer/Program.h"

#include "InstallerTestSupport.h"
#include "WindowTestSupport.h"
#include "platform/appkit/NSButton.h"
#include "platform/appkit/NSImageView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Process.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::AppKit;
using Platform::Foundation::MainThreadQueue;
using Platform::Foundation::NSMakeRect;
using Platform::Runtime::Files;
using Platform::Runtime::TimeSpan;

// Each test selects the headless backend first, because the backend is read from the environment
// before the application object is created.
class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Testing::UseBackend("headless"); }

    // Main thread: runs queued work until done() holds or 10 s have passed.
    static bool PumpUntil(const std::function<bool()>& done) {
        // Each poll checks done() before it runs the main-thread queue, so work posted by another
        // thread is carried out here. Eventually repeats this until it returns true or 10 s have
        // passed.
        return Quillnote::Testing::Eventually(
            [&] {
                if (done()) return true;
                MainThreadQueue::RunPending();
                return false;
            },
            std::chrono::seconds(10));
    }
};

TEST_F(ViewControllerTest, StartsWithAnEmptyDeterminateBarTheActivityTextAndTheIcon) {
    auto controller = std::make_shared<ViewController>();
    const auto& views = controller->RootView()->subviews();
    // The order is bar, text, icon; the failure test checks that this order changes once the bar
    // is removed.
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(controller->view(), controller->RootView());

    auto bar = std::dynamic_pointer_cast<NSProgressIndicator>(views[0]);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar, controller->ProgressBar());
    // Rects are x, y, width, height; the bar sits to the right of the 48-point icon at x 19.
    EXPECT_EQ(bar->frame(), NSMakeRect(84, 0, 354, 62));
    EXPECT_EQ(bar->style(), NSProgressIndicatorStyleBar);
    EXPECT_FALSE(bar->isIndeterminate());
    EXPECT_EQ(bar->minValue(), 0);
    // A 0 to 100 range lets a ProgressChanged percent become the bar's value directly, as the
    // worker test's 42 shows.
    EXPECT_EQ(bar->maxValue(), 100);
    EXPECT_EQ(bar->doubleValue(), 0);

    auto text = std::dynamic_pointer_cast<NSText>(views[1]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text, controller->ActivityText());
    EXPECT_EQ(text->frame(), NSMakeRect(80, 25, 300, 40));
    EXPECT_FALSE(text->isEditable());
    EXPECT_FALSE(text->isSelectable());
    EXPECT_FALSE(text->drawsBackground());
    EXPECT_TRUE(text->font()->isSystemFont());
    EXPECT_EQ(text->font()->pointSize(), 13);
    EXPECT_EQ(text->string(), "");

    // The test program's folder holds the application icon, as a bundle's resources would.
    auto icon = std::dynamic_pointer_cast<NSImageView>(views[2]);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->frame(), NSMakeRect(19, 19, 48, 48));
    ASSERT_TRUE(icon->image());
    // A positive width shows that a real image was loaded.
    EXPECT_GT(icon->image()->size().width, 0);
}

TEST_F(ViewControllerTest, CallsFromAWorkerTakeEffectOnTheMainThreadBeforeTheyReturn) {
    auto controller = std::make_shared<ViewController>();
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        // Each call blocks the worker until the main thread runs it, and that only happens inside
        // PumpUntil below.
        controller->ActivityChanged("Downloading Quillnote...");
        controller->ProgressChanged(42);
        returned = true;
    });

    // Nothing happens until the main thread gets to the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After 50 ms the worker is still waiting: nothing has pumped the main queue yet, so neither
    // the flag nor the text has changed.
    EXPECT_FALSE(returned);
    EXPECT_EQ(controller->ActivityText()->string(), "");

    // Pumping runs both queued calls. The worker sets returned only after both have taken effect,
    // so the checks after the join see their results.
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(controller->ActivityText()->string(), "Downloading Quillnote...");
    EXPECT_EQ(controller->ProgressBar()->doubleValue(), 42);
}

TEST_F(ViewControllerTest, AFailureShowsTheButtonInPlaceOfTheProgressBarAndEachClickOpensAMail) {
    // The desktop's opener is a script that writes down every link it is given.
    Testing::TempFolder folder;
    // The script appends its first argument and a newline to the file "opened", so two clicks
    // leave two lines.
    Testing::WriteScript(folder / "bin/xdg-open", "printf '%s\\n' \"$1\" >> " + Testing::ShellQuoted(folder / "opened"));
    // Putting the folder's bin first in PATH makes this script the xdg-open that gets found.
    Testing::ScopedVariable path("PATH", folder / "bin" + ":" + Platform::Runtime::Environment::GetVariable("PATH").value_or(""));

    auto controller = std::make_shared<ViewController>();
    controller->ActivityChanged("Checking your connection...");
    auto error = std::make_exception_ptr(Platform::Runtime::IOException("No space left on device"));
    // The call is made on the main thread, so the views are checked right after it with no
    // pumping.
    controller->InstallFinished(error);

    EXPECT_EQ(controller->ActivityText()->string(), "Install failed. Please get in touch if this persists.");
    // The bar is taken out of the view tree, and the button is added after the text and the icon.
    EXPECT_FALSE(controller->ProgressBar()->superview());
    const auto& views = controller->RootView()->subviews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0], controller->ActivityText());
    EXPECT_TRUE(std::dynamic_pointer_cast<NSImageView>(views[1]));
    auto button = std::dynamic_pointer_cast<NSButton>(views[2]);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->title(), "Send us details");
    EXPECT_EQ(button->frame(), NSMakeRect(80, 18, 140, 24));
    EXPECT_EQ(button->bezelStyle(), NSBezelStyleRounded);

    // Two clicks check that the button still opens a mail after its first one.
    button->performClick(nullptr);
    button->performClick(nullptr);

    const std::string link = MailLink::ForError(error);
    std::string opened;
    // The opener runs as a separate process, so its file is polled for up to 10 s instead of being
    // read at once.
    Quillnote::Testing::Eventually(
        [&] {
            if (Files::FileExists(folder / "opened")) opened = Files::ReadAllText(folder / "opened");
            return opened == link + "\n" + link + "\n";
        },
        std::chrono::seconds(10));
    EXPECT_EQ(opened, link + "\n" + link + "\n");
}

TEST_F(ViewControllerTest, WithoutAMailProgramTheTextGivesTheAddressAndTheTerminalTheMessage) {
    // A PATH without xdg-open: there is nothing to hand the link to.
    Testing::TempFolder folder;
    Files::CreateDirectory(folder / "bin");
    // PATH names only an empty folder, so no opener is found and opening the link fails.
    Testing::ScopedVariable path("PATH", folder / "bin");

    // In a window, as the application shows it: the headless backend prints the window's texts.
    auto controller = std::make_shared<ViewController>();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 460, 84), NSWindowStyleMaskTitled,
                                             NSBackingStoreBuffered, false);
    // Only a shown window has its texts printed by the headless backend, which is how the message
    // reaches standard output below.
    window->setContentView(controller->view());
    window->makeKeyAndOrderFront(nullptr);
    std::exception_ptr error;
    try {
        throw Platform::Runtime::IOException("No space left on device");
    } catch (...) {
        error = std::current_exception();
    }
    controller->InstallFinished(error);
    const auto views = controller->RootView()->subviews();
    auto button = std::dynamic_pointer_cast<NSButton>(views.back());
    ASSERT_TRUE(button);

    ::testing::internal::CaptureStdout();
    button->performClick(nullptr);
    const std::string shown = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(controller->ActivityText()->string(),
              "Couldn't open your mail app. Please write to support@quillnote.com and include the details below.");
    // A failed open changes only the text; the view tree stays as it was before the click.
    EXPECT_EQ(controller->RootView()->subviews(), views);
    const std::string trace = Platform::Runtime::Errors::StackTrace(error);
    ASSERT_FALSE(trace.empty());
    // The printed details give the new text, the subject, and the mail body with plain "\n" line
    // ends in place of CRLF.
    EXPECT_EQ(shown,
              "Couldn't open your mail app. Please write to support@quillnote.com and include the details below.\n"
              "Subject: Mac install failed\n\n"
              "Installing Quillnote for Mac didn't work for me.  Here are the details:\n\n"
              "IOException\nNo space left on device\n" + trace + "\n");

    // Another click has nothing new to say.
    ::testing::internal::CaptureStdout();
    // A second click prints nothing more and leaves the text as it was.
    button->performClick(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(controller->ActivityText()->string(), ViewController::MailNotOpenedText);
}

TEST_F(ViewControllerTest, SuccessRecordsTheInstalledApplicationAndStopsTheLoop) {
    // Clearing the stored path first means the check below can only pass if InstallFinished sets
    // it.
    Program::SetAppPathToLaunchOnExit(std::nullopt);
    auto controller = std::make_shared<ViewController>();

    // Nothing but the controller stops this loop before the time limit.
    bool stoppedInTime = Testing::RunLoopWithDriver([&] { controller->InstallFinished(nullptr); },
                                                    TimeSpan::FromSeconds(10));

    // True only when the controller stopped the loop; RunLoopWithDriver returns false when its own
    // watchdog had to stop it.
    EXPECT_TRUE(stoppedInTime);
    EXPECT_EQ(Program::AppPathToLaunchOnExit(), "/Applications/Quillnote.app");
    // Success leaves all three views in place, unlike a failure, which swaps the bar for a button.
    EXPECT_EQ(controller->RootView()->subviews().size(), 3u);
}

TEST_F(ViewControllerTest, TheApplicationCountsAsRunningWhileAProcessOfItsBundleRuns) {
    // An application bundle with the product's identifier, whose executable is a sleeping program.
    Testing::TempFolder folder;
    const std::string bundle = folder / "Quillnote.app";
    Files::CreateDirectory(bundle + "/Contents/MacOS");
    Files::WriteAllText(bundle + "/Contents/Info.plist",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>CFBundleIdentifier</key><string>com.thornvalelimited.quillnote.mac</string>"
                        "<key>CFBundleExecutable</key><string>Quillnote</string></dict></plist>\n");
    // The copied sleep program runs from the bundle's executable path, so the process counts as
    // the bundle's.
    std::filesystem::copy_file(Platform::Runtime::Process::ResolveProgram("sleep"), bundle + "/Contents/MacOS/Quillnote");

    auto controller = std::make_shared<ViewController>();
    auto othersRunning = [] {
        for (const auto& application : NSWorkspace::sharedWorkspace()->runningApplications())
            if (application->bundleIdentifier() == Constants::ProductBundleIdentifier) return true;
        return false;
    };
    // A copy of the product that is already running would make the "not running" check fail, so
    // that check is made only when none ran before.
    const bool before = othersRunning();

    Platform::Runtime::ProcessStartInfo startInfo;
    startInfo.FileName = bundle + "/Contents/MacOS/Quillnote";
    startInfo.Arguments = {"30"};
    auto process = Platform::Runtime::Process::Start(startInfo);
    // This is checked right after the start, while "sleep 30" is still running.
    EXPECT_TRUE(controller->IsAppRunning());
    process->Kill();
    // Waiting for the exit makes sure the process is gone before the second check.
    ASSERT_TRUE(process->WaitForExit(TimeSpan::FromSeconds(10)));

    // Another copy of the product on this machine (a system test's, say) would count too.
    if (!before) {
        EXPECT_FALSE(controller->IsAppRunning());
    }
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

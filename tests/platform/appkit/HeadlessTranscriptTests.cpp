/*
 * Tests the headless backend's text rendering and terminal input. InstallerWindow is printed to
 * standard output as it changes, and input from a pseudo-terminal should click the failure button
 * or choose the menu's Quit key. The terminal tests run in death-test children, because making a
 * pseudo-terminal the controlling terminal changes the process's session. Each child reports
 * success only through its exit code.
 */
#include "tests/platform/appkit/AppKitTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using namespace AppKitTests;

// Expected transcript: the title when the window shows, then a 30-cell bar printed only when the
// whole percent changes. Cells are rounded down: 3% gives 0.9 → 0 cells, 5% gives 1.5 → 1, 42%
// gives 12.6 → 12. The same text twice prints once, an empty string prints nothing, and nothing is
// printed after the bar is removed or the window is closed.
TEST(HeadlessTranscript, PrintsTheWindowAsItChanges) {
    NSApplication::sharedApplication();
    testing::internal::CaptureStdout();
    {
        auto w = InstallerWindow::Build(kIcon);
        w.activity->setString("Preparing...");  // before the window shows: printed when it does,
        // after the progress bar, which comes first among the subviews
        w.progress->setDoubleValue(3);
        w.window->center();
        w.window->makeKeyAndOrderFront(nullptr);
        w.progress->setDoubleValue(5);
        w.progress->setDoubleValue(5.4);  // same whole percent
        w.progress->setDoubleValue(42);
        w.activity->setString("Downloading Quillnote...");
        // Same text as before: no new line.
        w.activity->setString("Downloading Quillnote...");
        // An empty string prints nothing.
        w.activity->setString("");
        // Prints the failure text and the button as "[ Send us details ]"; the null action is
        // never called here.
        w.ShowFailure(nullptr);
        w.progress->setDoubleValue(90);  // removed: not shown
        // After close, later changes print nothing.
        w.window->close();
        w.activity->setString("after close");
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "== Quillnote Installer ==\n"
              "[------------------------------]   3%\n"
              "Preparing...\n"
              "[#-----------------------------]   5%\n"
              "[############------------------]  42%\n"
              "Downloading Quillnote...\n"
              "Install failed. Please get in touch if this persists.\n"
              "[ Send us details ]\n");
}

// A pseudo-terminal made the controlling terminal and standard input of this process.
// Only for a death-test child: it changes the process's session.
int BecomeTerminalUser() {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // Each failing step exits with its own code (10, 11 or 12), so a failed death test shows which
    // step broke.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::exit(10);
    // setsid gives a new session with no controlling terminal, so the slave opened next can become
    // one through TIOCSCTTY.
    if (setsid() < 0) std::exit(11);
    int slave = open(ptsname(master), O_RDWR);
    // With the slave as standard input, the backend reads what the test writes into master.
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0) std::exit(12);
    return master;
}

// "x", then Enter, which should click the failure button, then "q", which should choose Quit. The
// exit code is 0 only when each happened once and the loop ended before its 3 s watchdog.
TEST(HeadlessTerminalDeathTest, KeyQQuitsAndEnterClicksTheButton) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int master = BecomeTerminalUser();
            auto app = NSApplication::sharedApplication();
            int clicks = 0;
            int quits = 0;
            auto w = InstallerWindow::Build(kIcon);
            w.ShowFailure([&](NSObject*) { ++clicks; });
            app->setMainMenu(QuitMenu([&](NSObject*) {
                ++quits;
                // Ends the loop so RunLoop returns true; without it the watchdog would end the
                // loop and the child would exit with 1.
                StopAndWake(*app, nullptr);
            }));
            NSObject::performSelectorOnMainThread([&] { w.window->makeKeyAndOrderFront(nullptr); }, false);
            [[maybe_unused]] auto written = write(master, "x\nq", 3);
            bool ended = RunLoop(std::chrono::seconds(3));
            std::exit(ended && clicks == 1 && quits == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Enter must click the last button that is still in the window. The stray button is added after
// the failure button and removed again in the same block, so its action must never run.
TEST(HeadlessTerminalDeathTest, EnterClicksTheLastButtonStillShown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int master = BecomeTerminalUser();
            auto app = NSApplication::sharedApplication();
            int clicks = 0;
            int strayClicks = 0;
            auto w = InstallerWindow::Build(kIcon);
            w.ShowFailure([&](NSObject*) {
                ++clicks;
                // Ending the loop on the click makes RunLoop's result show that Enter reached this
                // button.
                StopAndWake(*app, nullptr);
            });
            NSObject::performSelectorOnMainThread(
                [&] {
                    w.window->makeKeyAndOrderFront(nullptr);
                    // A later button, gone again before Enter: the failure view's button is last.
                    auto stray = std::make_shared<NSButton>(NSMakeRect(0, 0, 10, 10));
                    stray->setAction([&](NSObject*) { ++strayClicks; });
                    w.root->addSubview(stray);
                    // Removed before Enter is written's input is read, so only the failure view's
                    // button is left for Enter.
                    stray->removeFromSuperview();
                },
                false);
            [[maybe_unused]] auto written = write(master, "\n", 1);
            bool ended = RunLoop(std::chrono::seconds(3));
            std::exit(ended && clicks == 1 && strayClicks == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

/*
 * Tests the headless backend's application loop: the launch notice to the delegate, work sent to
 * the main thread from workers, how stop and posted events end run(), the order of posted events,
 * when run() is refused, errors thrown by the delegate, and SIGINT. Each test drives the loop
 * through RunLoop, whose watchdog turns a hung loop into a false result instead of a stuck test.
 * Code inside the loop ends it with StopAndWake. The fixture takes the shared application in SetUp
 * and clears its delegate and main menu in TearDown, because the same application object serves
 * every test.
 */
#include "tests/platform/appkit/AppKitTestSupport.h"

#include "platform/appkit/NSMenu.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace AppKitTests;
using namespace std::chrono_literals;
using Platform::Foundation::NSNotification;
using Platform::Foundation::NSThread;

// Counts launch notices and records the notice's name and whether it came on the main thread, then
// runs the optional callback so a test can start work at launch time.
class RecordingDelegate : public NSApplicationDelegate {
public:
    explicit RecordingDelegate(std::function<void()> onLaunch) : onLaunch_(std::move(onLaunch)) {}
    void applicationDidFinishLaunching(const NSNotification& notification) override {
        ++launches;
        notificationName = notification.name();
        onMainThread = NSThread::isMainThread();
        // The callback is optional and runs only when one was given; one test makes it throw to
        // see how the loop reports delegate errors.
        if (onLaunch_) onLaunch_();
    }
    int launches = 0;
    bool onMainThread = false;
    std::string notificationName;

private:
    std::function<void()> onLaunch_;
};

class ApplicationLoop : public testing::Test {
protected:
    void SetUp() override {
        app = NSApplication::sharedApplication();
        // Stops the test at once when another backend was chosen, since these tests rely on
        // headless behaviour.
        ASSERT_STREQ(app->backendName(), "headless");
    }
    void TearDown() override {
        // The application is shared by all tests, so a delegate or menu left here would be seen by
        // the next test.
        app->setDelegate(nullptr);
        app->setMainMenu(nullptr);
    }
    std::shared_ptr<NSApplication> app;
};

TEST_F(ApplicationLoop, DelegateHearsOfTheLaunchFirstThenWorkFromWorkersRuns) {
    std::vector<std::string> order;
    std::thread worker;
    // Runs on the main thread during launch. The worker's first call waits (true), so "waited"
    // must come before "worker after wait". The second call does not wait, and it ends the loop.
    auto delegate = std::make_shared<RecordingDelegate>([&] {
        order.push_back("launched");
        worker = std::thread([&] {
            NSObject::performSelectorOnMainThread([&] { order.push_back("waited"); }, true);
            order.push_back("worker after wait");
            NSObject::performSelectorOnMainThread(
                [&] {
                    order.push_back("posted");
                    StopAndWake(*app, app.get());
                },
                false);
        });
    });
    app->setDelegate(delegate);
    // True means StopAndWake ended the loop, not the watchdog.
    EXPECT_TRUE(RunLoop());
    // The worker pushes into order, so it is joined before order is read.
    worker.join();

    EXPECT_EQ(delegate->launches, 1);
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_EQ(delegate->notificationName, "NSApplicationDidFinishLaunchingNotification");
    EXPECT_THAT(order, testing::ElementsAre("launched", "waited", "worker after wait", "posted"));
    EXPECT_FALSE(app->isRunning());

    // Told once: a second run does not launch the same delegate again.
    NSObject::performSelectorOnMainThread([&] { StopAndWake(*app, app.get()); }, false);
    // The stop was queued before this run started; it must still be served, and the launch must
    // not be repeated.
    EXPECT_TRUE(RunLoop());
    EXPECT_EQ(delegate->launches, 1);
}

TEST_F(ApplicationLoop, WaitingCallFromAWorkerBeforeTheLoopRunsIsServedOnceItRuns) {
    // Atomic because the main-thread block writes it while this thread reads it.
    std::atomic<bool> served{false};
    std::thread worker([&] {
        NSObject::performSelectorOnMainThread([&] { served = NSThread::isMainThread(); }, true);
        NSObject::performSelectorOnMainThread([&] { StopAndWake(*app, app.get()); }, false);
    });
    // Gives the worker time to queue its waiting call; served staying false shows nothing is
    // served before run() is called.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(served);
    EXPECT_TRUE(RunLoop());
    worker.join();
    EXPECT_TRUE(served);
}

TEST_F(ApplicationLoop, StopAloneTakesEffectOnlyWithTheNextEvent) {
    std::atomic<bool> stopped{false};
    std::thread worker([&] {
        NSObject::performSelectorOnMainThread(
            [&] {
                // Only stops, with no wake event; the worker then checks that the loop is still
                // running and posts the event itself.
                app->stop(app.get());
                stopped = true;
            },
            false);
        while (!stopped) std::this_thread::sleep_for(1ms);
        // This delay is what the final elapsed-time check measures: the loop must not end before
        // the worker's event arrives.
        std::this_thread::sleep_for(150ms);
        EXPECT_TRUE(app->isRunning());  // no event yet: the loop still waits
        // This event, posted at the end of the queue, is what lets run() notice the earlier stop.
        app->postEvent(WakeEvent(), false);
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunLoop());
    worker.join();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
}

TEST_F(ApplicationLoop, StopAndWakeFromMainThreadWorkEndsTheLoopAtOnce) {
    NSObject::performSelectorOnMainThread([&] { StopAndWake(*app, app.get()); }, false);
    auto started = std::chrono::steady_clock::now();
    // A 2 s watchdog and a 1 s bound: the loop must end through StopAndWake well before the
    // watchdog could.
    EXPECT_TRUE(RunLoop(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// All four events are queued before the loop starts. "c" goes to the head (true), so the queue is
// c, a, b, s. "s" stops the loop and records nothing, which leaves c, a, b.
TEST_F(ApplicationLoop, EventsPostedFromAWorkerAreHandledInOrderWithAtStartFirst) {
    std::vector<std::string> chosen;
    auto menu = std::make_shared<NSMenu>();
    auto appMenuItem = menu->addItemWithTitle("", nullptr, "");
    auto appMenu = std::make_shared<NSMenu>();
    for (const char* key : {"a", "b", "c"}) {
        // The key is captured by value; it points at a string literal, which outlives the loop.
        appMenu->addItemWithTitle(key, [&chosen, key](NSObject*) { chosen.push_back(key); }, key);
    }
    appMenu->addItemWithTitle("stop", [&](NSObject*) { StopAndWake(*app, nullptr); }, "s");
    menu->setSubmenu(appMenu, appMenuItem);
    app->setMainMenu(menu);
    std::thread worker([&] {
        app->postEvent(CommandKeyDown("a"), false);
        app->postEvent(CommandKeyDown("b"), false);
        app->postEvent(CommandKeyDown("c"), true);
        app->postEvent(CommandKeyDown("s"), false);
    });
    // Joined before RunLoop so all four events are queued before run() begins.
    worker.join();
    EXPECT_TRUE(RunLoop());
    EXPECT_THAT(chosen, testing::ElementsAre("c", "a", "b"));
}

// run() must throw InvalidOperationException when called from a worker thread and when called from
// work already running inside the loop.
TEST_F(ApplicationLoop, RunIsRefusedOffTheMainThreadAndWhenNested) {
    bool refusedOffMain = false;
    std::thread worker([&] {
        try {
            app->run();
        } catch (const Platform::Runtime::InvalidOperationException&) {
            refusedOffMain = true;
        }
    });
    worker.join();
    EXPECT_TRUE(refusedOffMain);

    bool refusedNested = false;
    NSObject::performSelectorOnMainThread(
        [&] {
            try {
                app->run();
            } catch (const Platform::Runtime::InvalidOperationException&) {
                refusedNested = true;
            }
            // The nested call only threw; the outer loop still has to be stopped here.
            StopAndWake(*app, nullptr);
        },
        false);
    EXPECT_TRUE(RunLoop());
    EXPECT_TRUE(refusedNested);
}

TEST_F(ApplicationLoop, ErrorsInTheDelegateAreReportedAndTheLoopGoesOn) {
    // The delegate throws at launch. The loop must print the exception type and message to stderr
    // and go on to serve the queued stop.
    app->setDelegate(std::make_shared<RecordingDelegate>([] { throw Platform::Runtime::IOException("no disk"); }));
    NSObject::performSelectorOnMainThread([&] { StopAndWake(*app, nullptr); }, false);
    // Capture starts before RunLoop because the launch, and so the throw, happens inside run().
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RunLoop());
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("IOException: no disk"));
}

TEST_F(ApplicationLoop, InterruptChoosesTheQuitItemAsTheMenuWould) {
    int quits = 0;
    NSObject* sender = nullptr;
    // SIGINT during run() should act like choosing Quit: the action runs once, with the Quit item
    // itself as sender.
    app->setMainMenu(QuitMenu([&](NSObject* s) {
        ++quits;
        sender = s;
        StopAndWake(*app, nullptr);
    }));
    std::thread interrupter([] {
        std::this_thread::sleep_for(50ms);
        // The 50 ms delay gives run() time to start, so the signal arrives while the loop is
        // running.
        kill(getpid(), SIGINT);
    });
    EXPECT_TRUE(RunLoop());
    interrupter.join();
    EXPECT_EQ(quits, 1);
    // The Quit item as QuitMenu builds it: the first item of the submenu of the main menu's first
    // item.
    EXPECT_EQ(sender, app->mainMenu()->itemAtIndex(0)->submenu()->itemAtIndex(0).get());

    struct sigaction now {};
    // A null new action only reads the current disposition; SIG_DFL after run() shows the loop's
    // handler was removed.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // ours only while the loop runs
}

using ApplicationLoopDeathTest = ApplicationLoop;

// TearDown left no main menu, so SIGINT should kill the process. std::exit(3) is reached only if
// run() returned, which fails KilledBySignal. The threadsafe style re-runs the test binary for the
// child, so the child starts with no other threads.
TEST_F(ApplicationLoopDeathTest, InterruptWithoutAQuitItemInterruptsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] {
                std::this_thread::sleep_for(50ms);
                kill(getpid(), SIGINT);
            }).detach();
            RunLoop(3s);
            std::exit(3);
        },
        testing::KilledBySignal(SIGINT), "");
}

// Quit calls terminate(). The process must exit with 0 without running the atexit handler and
// without returning from run(); either message on stderr fails the test.
TEST_F(ApplicationLoopDeathTest, QuitThroughTerminateEndsTheProcessAtOnceWithoutCleanUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("clean-up ran\n", stderr); });
            app->setMainMenu(QuitMenu([&](NSObject* sender) { app->terminate(sender); }));
            app->postEvent(CommandKeyDown("q"), false);
            RunLoop(3s);
            std::fputs("run returned\n", stderr);
            std::exit(3);
        },
        testing::ExitedWithCode(0),
        testing::Not(testing::AnyOf(testing::HasSubstr("clean-up ran"), testing::HasSubstr("run returned"))));
}

}  // namespace

/*
 * Checks MainThreadQueue and performSelectorOnMainThread, with the test's own thread acting as the
 * application loop. Workers queue work without waiting (Post, or performSelectorOnMainThread with
 * false) or with waiting (Invoke, or true), and the main thread runs it through RunPending,
 * directly or via DrainUntil. WaitFor only polls and never drains. SetUp requires the main thread,
 * and TearDown drains leftovers so that one test's work cannot run inside the next.
 */
#include "platform/foundation/MainThreadQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Platform::Foundation::MainThreadQueue;
using Platform::Foundation::NSObject;
using Platform::Foundation::NSThread;

// Plays the application loop: drains the queue until done() holds or the limit passes.
bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // done is tested before every drain, so a condition already true returns without running
    // anything. The 1 ms sleep keeps the loop from spinning.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainThreadQueue::RunPending();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits, without draining, until condition() holds or the limit passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class MainThreadQueueTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(NSThread::isMainThread()); }
    // Drains whatever a test left queued.
    void TearDown() override { MainThreadQueue::RunPending(); }
};

TEST_F(MainThreadQueueTest, WaitingCallFromAWorkerRunsOnTheMainThreadBeforeItReturns) {
    std::atomic<bool> ranOnMain{false}, returned{false}, sawWork{false};
    int value = 0;
    std::thread worker([&] {
        // Passing true blocks the worker until the main thread has run the block, so the worker
        // reads value as 42 without it being atomic. sawWork records that ordering.
        NSObject::performSelectorOnMainThread(
            [&] {
                ranOnMain = NSThread::isMainThread();
                value = 42;
            },
            true);
        sawWork = value == 42;
        returned = true;
    });
    // Draining is required here, because the worker stays blocked until the main thread runs its
    // block.
    EXPECT_TRUE(DrainUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawWork);
}

TEST_F(MainThreadQueueTest, WaitingCallMadeBeforeTheLoopRunsWaitsForTheLoop) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        MainThreadQueue::Invoke([] {});
        returned = true;
    });
    std::this_thread::sleep_for(100ms);  // no loop yet: the call must still be waiting, not failed
    EXPECT_FALSE(returned);
    // Shows the call is queued and waiting rather than having failed.
    EXPECT_TRUE(MainThreadQueue::HasPending());
    EXPECT_TRUE(DrainUntil([&] { return returned.load(); }));
    worker.join();
}

TEST_F(MainThreadQueueTest, PostedWorkRunsLaterOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> allPosted{false};
    std::thread worker([&] {
        // i is captured by value so each block pushes its own number. order is touched only on the
        // main thread, inside RunPending, so it needs no lock.
        for (int i = 0; i < 100; ++i) NSObject::performSelectorOnMainThread([&order, i] { order.push_back(i); }, false);
        allPosted = true;
    });
    EXPECT_TRUE(DrainUntil([&] { return allPosted && order.size() == 100; }));
    worker.join();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(MainThreadQueueTest, OnTheMainThreadWaitingRunsAtOnceAndPostingQueues) {
    bool waited = false, posted = false;
    // On the main thread a waiting call runs inline, since only this thread drains and a wait for
    // a drain would never end.
    NSObject::performSelectorOnMainThread([&] { waited = true; }, true);
    EXPECT_TRUE(waited);
    NSObject::performSelectorOnMainThread([&] { posted = true; }, false);
    EXPECT_FALSE(posted);
    // RunPending returns how many items it ran.
    EXPECT_EQ(MainThreadQueue::RunPending(), 1u);
    EXPECT_TRUE(posted);
}

TEST_F(MainThreadQueueTest, WorkQueuedByQueuedWorkWaitsForTheNextDrain) {
    int runs = 0;
    // RunPending runs only what was queued when it began. The inner Post lands in the next drain,
    // so each call reports 1.
    MainThreadQueue::Post([&] {
        ++runs;
        MainThreadQueue::Post([&] { ++runs; });
    });
    EXPECT_EQ(MainThreadQueue::RunPending(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(MainThreadQueue::RunPending(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST_F(MainThreadQueueTest, ErrorOfWaitedWorkReachesTheWaitingCaller) {
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // The exception thrown on the main thread is rethrown in the waiting worker with its
            // type and message.
            MainThreadQueue::Invoke([] { throw Platform::Runtime::InvalidOperationException("bad state"); });
        } catch (const Platform::Runtime::InvalidOperationException& e) {
            caught = e.Message();
        }
        done = true;
    });
    EXPECT_TRUE(DrainUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caught, "bad state");
}

TEST_F(MainThreadQueueTest, ErrorOfPostedWorkIsReportedAndTheQueueGoesOn) {
    bool after = false;
    MainThreadQueue::Post([] { throw Platform::Runtime::IOException("disk gone"); });
    MainThreadQueue::Post([&] { after = true; });
    // Capture starts before the drain, because errors from posted work are written to stderr as
    // "TypeName: message" and do not stop the items after them.
    testing::internal::CaptureStderr();
    MainThreadQueue::RunPending();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(after);
    EXPECT_NE(errors.find("IOException: disk gone"), std::string::npos) << errors;
}

TEST_F(MainThreadQueueTest, TimedWaitWithdrawsWorkThatHasNotStarted) {
    std::atomic<bool> ran{false};
    bool result = true;
    // With no drain, the 50 ms wait expires and Invoke returns false. The withdrawn work is not
    // run by the later RunPending.
    std::thread worker([&] { result = MainThreadQueue::Invoke([&] { ran = true; }, 50ms); });
    worker.join();  // nobody drains: the wait times out
    EXPECT_FALSE(result);
    MainThreadQueue::RunPending();
    EXPECT_FALSE(ran);
}

TEST_F(MainThreadQueueTest, TimedWaitWaitsForWorkThatHasStartedEvenPastTheLimit) {
    std::atomic<bool> finished{false}, finishedAtReturn{false}, returned{false};
    bool result = false;
    std::thread worker([&] {
        // Once the work has started, Invoke waits for it to finish and returns true, even though
        // 400 ms exceeds the 200 ms limit.
        result = MainThreadQueue::Invoke(
            [&] {
                std::this_thread::sleep_for(400ms);  // runs well past the limit below
                finished = true;
            },
            200ms);
        finishedAtReturn = finished.load();
        returned = true;
    });
    // WaitFor is used instead of DrainUntil so that the work is started by exactly one explicit
    // RunPending, inside the limit.
    ASSERT_TRUE(WaitFor([] { return MainThreadQueue::HasPending(); }, 1s));
    MainThreadQueue::RunPending();  // starts the work at once, inside the limit
    EXPECT_TRUE(DrainUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(finishedAtReturn);
}

TEST_F(MainThreadQueueTest, DrainingOffTheMainThreadIsRefused) {
    bool refused = false;
    std::thread worker([&] {
        try {
            // RunPending throws InvalidOperationException on any thread other than the main
            // thread.
            MainThreadQueue::RunPending();
        } catch (const Platform::Runtime::InvalidOperationException&) {
            refused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(refused);
}

TEST_F(MainThreadQueueTest, QueuingCallsTheWakeHandler) {
    std::atomic<int> wakes{0};
    // The handler runs once per queued item, on whichever thread posts, so the count is atomic. It
    // is cleared afterwards because it refers to the local counter wakes.
    MainThreadQueue::SetWakeHandler([&] { ++wakes; });
    MainThreadQueue::Post([] {});
    std::thread worker([] { MainThreadQueue::Post([] {}); });
    worker.join();
    MainThreadQueue::SetWakeHandler(nullptr);
    EXPECT_EQ(wakes, 2);
}

}  // namespace

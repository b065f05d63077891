/*
 * Tests ThreadPool's growth under blocking work, the retiring and reuse of idle workers, how a
 * throwing item is contained and how the pool drains on destruction; it also tests Timer's due
 * times and unscheduling. CountdownSignal and Signal make items block on each other, and
 * Eventually polls thread counts that settle in the background. The timer tests check that no
 * callback fires early and that none is lost while many threads schedule and unschedule at once.
 */
#include "platform/runtime/Async.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/ThreadPool.h"
#include "platform/runtime/Timer.h"
#include "tests/platform/runtime/CountdownSignal.h"
#include "tests/platform/runtime/Signal.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::Runtime {
namespace {

using namespace std::chrono_literals;
using Testing::CountdownSignal;
using Testing::Signal;
using Quillnote::Testing::Eventually;

TEST(ThreadPool, ManyBlockingItemsAllRunAtOnceWithoutStarving) {
    // Each item blocks until every one of them has started: only a pool that adds a worker
    // whenever all are busy gets through.
    constexpr int kItems = 64;
    CountdownSignal started(kItems);
    CountdownSignal finished(kItems);
    std::atomic<int> passed{0};
    ThreadPool pool(TimeSpan::FromMilliseconds(100));
    for (int i = 0; i < kItems; ++i) {
        pool.Post([&] {
            started.Signal();
            // An item passes only if all 64 items have started within 5 s of one another, which
            // needs them all running at the same time.
            if (started.WaitFor(5s)) passed.fetch_add(1);
            finished.Signal();
        });
    }
    ASSERT_TRUE(finished.WaitFor(10s));
    EXPECT_EQ(passed.load(), kItems);
}

TEST(ThreadPool, SharedPoolRunsDozensOfBlockingTasks) {
    constexpr int kItems = 48;
    CountdownSignal started(kItems);
    std::vector<Task<bool>> tasks;
    for (int i = 0; i < kItems; ++i) {
        // The same check through Async::Run with 48 items, which have to run at the same time for
        // each to pass.
        tasks.push_back(Async::Run([&] {
            started.Signal();
            return started.WaitFor(5s);
        }));
    }
    ASSERT_TRUE(Async::WhenAll(tasks).Wait(TimeSpan::FromSeconds(10)));
    for (auto& task : tasks) EXPECT_TRUE(task.Get());
}

TEST(ThreadPool, IdleWorkersRetire) {
    CountdownSignal done(4);
    Signal release, ran;
    ThreadPool pool(TimeSpan::FromMilliseconds(30));
    for (int i = 0; i < 4; ++i) {
        pool.Post([&] {
            release.WaitFor(5s);
            done.Signal();
        });
    }
    // Four items block at once, so the pool must have reached four threads.
    EXPECT_TRUE(Eventually([&] { return pool.ThreadCount() == 4; }));
    release.Set();
    ASSERT_TRUE(done.WaitFor());
    // With a 30 ms idle period, every worker leaves once the work is done.
    EXPECT_TRUE(Eventually([&] { return pool.ThreadCount() == 0; }));

    // A retired pool still takes work.
    pool.Post([&] { ran.Set(); });
    EXPECT_TRUE(ran.WaitFor());
}

TEST(ThreadPool, IdleWorkersAreReusedInsteadOfAddingThreads) {
    ThreadPool pool(TimeSpan::FromSeconds(10));
    for (int i = 0; i < 20; ++i) {
        Signal ran;
        pool.Post([&] { ran.Set(); });
        ASSERT_TRUE(ran.WaitFor());
        // Waits until the worker is idle again, so the next Post finds it free and no thread is
        // added.
        ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == pool.ThreadCount(); }));
    }
    EXPECT_EQ(pool.ThreadCount(), 1u);
}

TEST(ThreadPool, AThrowingItemDoesNotStopTheWorkers) {
    Signal ran;
    ThreadPool pool(TimeSpan::FromMilliseconds(50));
    // The exception leaves the first item; the second item still runs.
    pool.Post([] { throw std::runtime_error("escaped"); });
    pool.Post([&] { ran.Set(); });
    EXPECT_TRUE(ran.WaitFor());
}

TEST(ThreadPool, DestructionRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        // Destroying the pool waits for all ten queued items, so ran is 10 afterwards.
        ThreadPool pool(TimeSpan::FromMilliseconds(50));
        for (int i = 0; i < 10; ++i) pool.Post([&] {
            std::this_thread::sleep_for(1ms);
            ran.fetch_add(1);
        });
    }
    EXPECT_EQ(ran.load(), 10);
}

TEST(Timer, FiresEachCallbackNoEarlierThanDueAndHonoursUnschedule) {
    std::mutex mutex;
    std::map<int, TimeSpan> firedAt;
    CountdownSignal fired(2);
    auto watch = Stopwatch::StartNew();
    ThreadPool pool(TimeSpan::FromMilliseconds(50));
    Timer timer(pool);
    // record(due) returns a callback that stores the elapsed time under due and counts one firing.
    auto record = [&](int due) {
        return [&, due] {
            {
                std::lock_guard lock(mutex);
                firedAt[due] = watch.Elapsed();
            }
            fired.Signal();
        };
    };
    timer.Schedule(TimeSpan::FromMilliseconds(40), record(40));
    auto dropped = timer.Schedule(TimeSpan::FromSeconds(1), record(1000));
    timer.Schedule(TimeSpan::FromMilliseconds(5), record(5));
    // The first Unschedule removes the 1 s callback; the second finds it already gone and returns
    // false.
    EXPECT_TRUE(timer.Unschedule(dropped));
    EXPECT_FALSE(timer.Unschedule(dropped));
    // Only the 5 ms and 40 ms callbacks count, and fired expects exactly 2.
    ASSERT_TRUE(fired.WaitFor());
    std::lock_guard lock(mutex);
    ASSERT_EQ(firedAt.size(), 2u);
    for (auto [due, at] : firedAt) EXPECT_GE(at, TimeSpan::FromMilliseconds(due)) << due;
}

TEST(Timer, MissesNoDeadlineWhileManyThreadsArmAndDisarmLimits) {
    // Each thread does what a download's reads do: arm a long limit, arm a short deadline, then
    // disarm the limit. The thread waits for some long limit most of the time; every short
    // deadline that comes in before it must still wake it.
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    CountdownSignal fired(kThreads * kRounds);
    std::atomic<int> early{0};
    std::atomic<int> limitsFired{0};
    std::atomic<int> notDisarmed{0};
    // After the counters: the timer and the pool go first.
    ThreadPool pool(TimeSpan::FromMilliseconds(50));
    Timer timer(pool);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                auto limit = timer.Schedule(TimeSpan::FromSeconds(60), [&] { ++limitsFired; });
                // Deadlines run from 0 to 19 ms and differ by thread and round; for example, t = 1
                // and round = 5 give (200 + 5) % 20 = 5 ms.
                auto due = TimeSpan::FromMilliseconds((t * kRounds + round) % 20);
                auto watch = Stopwatch::StartNew();
                timer.Schedule(due, [&, watch, due] {
                    if (watch.Elapsed() < due) ++early;
                    fired.Signal();
                });
                // False here would mean the 60 s limit had already fired or been lost.
                if (!timer.Unschedule(limit)) ++notDisarmed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every deadline is at most 20 ms away: a missed wake-up would leave one waiting for a limit.
    EXPECT_TRUE(fired.WaitFor(10s));
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(notDisarmed.load(), 0);
    // No 60 s limit may fire, since each is unscheduled within its own round.
    EXPECT_EQ(limitsFired.load(), 0);
}

TEST(Timer, DoesNotFireEarlyAndCannotUnscheduleAfterFiring) {
    auto watch = Stopwatch::StartNew();
    Signal fired;
    TimeSpan firedAt;
    auto id = Timer::Shared().Schedule(TimeSpan::FromMilliseconds(30), [&] {
        firedAt = watch.Elapsed();
        fired.Set();
    });
    ASSERT_TRUE(fired.WaitFor());
    EXPECT_GE(firedAt, TimeSpan::FromMilliseconds(30));
    // A callback that has already fired can no longer be unscheduled.
    EXPECT_FALSE(Timer::Shared().Unschedule(id));
}

}  // namespace
}  // namespace Platform::Runtime

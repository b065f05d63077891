/*
 * Tests cancellation tokens and their sources. Callbacks registered on a token are expected to run
 * once when the source is cancelled: newest first, on the cancelling thread, and past any callback
 * that throws. A callback registered after the cancel runs at once, and one whose registration was
 * disposed never runs. Dispose is expected to wait for a callback running on another thread. Timed
 * cancels armed by CancelAfter or by the source's constructor are checked, and so are linked
 * sources that follow any parent but never the other way. Races between registering, disposing and
 * cancelling end the file.
 */
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/platform/runtime/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::Runtime {
namespace {

using namespace std::chrono_literals;
using Testing::Signal;

TEST(CancellationToken, CallbacksRunNewestFirstOnTheCancellingThreadAndSurviveThrowingOnes) {
    CancellationTokenSource source;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // Every registration is kept until the test ends, so none is disposed before Cancel runs.
    std::vector<CancellationTokenRegistration> registrations;
    for (int i = 0; i < 3; ++i) {
        registrations.push_back(source.Token().Register([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            // The middle callback throws, so the expected order 2, 1, 0 also shows that callback 0
            // still ran after the throw.
            if (i == 1) throw IOException("callback failed");
        }));
    }
    std::thread::id canceller;
    // Cancel runs on its own thread so the recorded ids can be told apart from the test thread's.
    std::thread([&] {
        canceller = std::this_thread::get_id();
        source.Cancel();
    }).join();

    // Callbacks were registered as 0, 1, 2 and run newest first, which gives 2, 1, 0.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    for (auto id : threads) EXPECT_EQ(id, canceller);
    EXPECT_TRUE(source.Token().IsCancellationRequested());
    EXPECT_THROW(source.Token().ThrowIfCancellationRequested(), OperationCanceledException);

    source.Cancel();  // a second cancel runs nothing again
    EXPECT_EQ(order.size(), 3u);
}

TEST(CancellationToken, RegisteringOnACancelledTokenRunsTheCallbackAtOnceOnThisThread) {
    CancellationTokenSource source;
    source.Cancel();
    std::thread::id ranOn;
    // The source is already cancelled, so the callback is expected to run inside Register, before
    // it returns.
    auto registration = source.Token().Register([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Throwing callbacks are swallowed here too.
    EXPECT_NO_THROW(source.Token().Register([] { throw IOException("late"); }));
}

TEST(CancellationToken, NoneNeverCancels) {
    // A default-constructed token is expected to be None: it can never be cancelled and it
    // compares equal to CancellationToken::None().
    CancellationToken none;
    EXPECT_FALSE(none.CanBeCanceled());
    EXPECT_FALSE(none.IsCancellationRequested());
    EXPECT_NO_THROW(none.ThrowIfCancellationRequested());
    bool ran = false;
    // Register on None is expected to accept the callback and never run it.
    auto registration = none.Register([&] { ran = true; });
    // With no source behind it, the wait is expected to time out after 1 ms and return false.
    EXPECT_FALSE(none.WaitHandleWait(TimeSpan::FromMilliseconds(1)));
    EXPECT_FALSE(ran);
    EXPECT_EQ(none, CancellationToken::None());
}

TEST(CancellationToken, DisposedRegistrationDoesNotRun) {
    CancellationTokenSource source;
    bool ran = false;
    auto registration = source.Token().Register([&] { ran = true; });
    registration.Dispose();
    // A second Dispose of the same registration is expected to do nothing.
    registration.Dispose();
    source.Cancel();
    EXPECT_FALSE(ran);
}

TEST(CancellationToken, DisposingFromInsideItsOwnCallbackDoesNotDeadlock) {
    CancellationTokenSource source;
    // The registration is declared before Register so the callback can capture it by reference and
    // dispose its own registration while running.
    CancellationTokenRegistration registration;
    bool ran = false;
    registration = source.Token().Register([&] {
        registration.Dispose();
        ran = true;
    });
    std::thread canceller([&] { source.Cancel(); });
    // A deadlock would hang the join; the test's time limit then fails it.
    canceller.join();
    EXPECT_TRUE(ran);
}

TEST(CancellationToken, DisposeWaitsForTheCallbackRunningOnAnotherThread) {
    CancellationTokenSource source;
    Signal entered, release;
    std::atomic<bool> callbackDone{false};
    auto registration = source.Token().Register([&] {
        entered.Set();
        // The callback blocks until released, which keeps Cancel inside it while Dispose is
        // attempted.
        release.WaitFor();
        callbackDone = true;
    });
    std::thread canceller([&] { source.Cancel(); });
    // This wait ensures the callback is already running before Dispose starts.
    ASSERT_TRUE(entered.WaitFor());

    std::atomic<bool> disposed{false};
    bool doneWhenDisposeReturned = false;
    std::thread disposer([&] {
        registration.Dispose();
        // This is read right after Dispose returns, so it is true only if Dispose waited for the
        // callback to finish.
        doneWhenDisposeReturned = callbackDone;
        disposed = true;
    });
    // For these 50 ms Dispose must still be blocked; a Dispose that returned early would have set
    // disposed by now.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(disposed) << "Dispose returned while the callback was still running";
    // Releasing the callback lets Cancel finish, and then Dispose.
    release.Set();
    disposer.join();
    canceller.join();
    EXPECT_TRUE(doneWhenDisposeReturned);
}

TEST(CancellationToken, CancelAfterFiresOnceTheDelayPasses) {
    CancellationTokenSource source;
    auto watch = Stopwatch::StartNew();
    source.CancelAfter(TimeSpan::FromMilliseconds(60));
    // Arming the timer must not cancel at once. The 5 s wait only bounds the test, and the elapsed
    // time is checked against 55 ms, just under the 60 ms delay.
    EXPECT_FALSE(source.IsCancellationRequested());
    ASSERT_TRUE(source.Token().WaitHandleWait(TimeSpan::FromSeconds(5)));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(55));
}

TEST(CancellationToken, CancelAfterIsReplacedByALaterCallAndDroppedOnDispose) {
    CancellationTokenSource replaced;
    replaced.CancelAfter(TimeSpan::FromMilliseconds(30));
    // An infinite delay is expected to replace the pending 30 ms timer, not add a second one.
    replaced.CancelAfter(TimeSpan::Infinite);

    CancellationToken orphan;
    {
        // The constructor's delay arms a timer; destroying the source at the end of the block is
        // expected to drop it.
        CancellationTokenSource disposed(TimeSpan::FromMilliseconds(30));
        orphan = disposed.Token();
    }
    // 100 ms is well past both 30 ms delays, so a timer that was not replaced or dropped would
    // have fired by now.
    EXPECT_FALSE(replaced.Token().WaitHandleWait(TimeSpan::FromMilliseconds(100)));
    EXPECT_FALSE(orphan.IsCancellationRequested());
    // A zero delay is expected to cancel during construction.
    EXPECT_TRUE(CancellationTokenSource(TimeSpan::Zero).IsCancellationRequested());
}

// Sources come due by their own delays, whatever the order they were armed in and whatever
// else is pending: a shorter delay armed after a longer one, a delay shortened or lengthened.
TEST(CancellationToken, CancelAfterComesDueByItsOwnDelay) {
    auto watch = Stopwatch::StartNew();
    // A 30 s delay never comes due within the test, so longer and lengthened must stay
    // uncancelled.
    CancellationTokenSource longer(TimeSpan::FromSeconds(30));
    CancellationTokenSource shorter(TimeSpan::FromMilliseconds(60));
    CancellationTokenSource shortened(TimeSpan::FromSeconds(30));
    shortened.CancelAfter(TimeSpan::FromMilliseconds(30));
    CancellationTokenSource lengthened(TimeSpan::FromMilliseconds(30));
    lengthened.CancelAfter(TimeSpan::FromSeconds(30));

    // shortened comes due at about 30 ms even though it was first armed for 30 s.
    ASSERT_TRUE(shortened.Token().WaitHandleWait(TimeSpan::FromSeconds(5)));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(25));
    // shorter was armed after a 30 s source yet must fire at about 60 ms. The 5 s bound shows it
    // did not wait behind the longer one.
    ASSERT_TRUE(shorter.Token().WaitHandleWait(TimeSpan::FromSeconds(5)));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(55));
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromSeconds(5));
    // At least 55 ms have passed, beyond lengthened's first 30 ms delay, so a timer that was not
    // replaced would already have cancelled it.
    EXPECT_FALSE(lengthened.Token().WaitHandleWait(TimeSpan::FromMilliseconds(50)));
    EXPECT_FALSE(longer.IsCancellationRequested());
}

// As a download arms and drops one source per read while others wait, from several threads: a
// source kept until its delay is cancelled once; one dropped before is never cancelled, and a
// long queue of dropped ones delays nobody.
TEST(CancellationToken, ManySourcesArmedAndDroppedConcurrently) {
    // 4 threads times 2000 gives 8000 sources. runs[k] counts how often source k's callback ran.
    constexpr int kThreads = 4, kPerThread = 2000;
    std::vector<std::unique_ptr<CancellationTokenSource>> kept(kThreads * kPerThread);
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    std::vector<CancellationTokenRegistration> registrations(kThreads * kPerThread);
    std::vector<std::thread> threads;
    auto watch = Stopwatch::StartNew();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int k = t * kPerThread + i;
                auto source = std::make_unique<CancellationTokenSource>();
                // The callback captures only runs and its own index, so it stays valid after its
                // source is gone.
                registrations[k] = source->Token().Register([&runs, k] { runs[k].fetch_add(1); });
                // Every other one lives briefly, as a read does; the rest wait 30 to 90 ms.
                source->CancelAfter(i % 2 ? TimeSpan::FromSeconds(60) : TimeSpan::FromMilliseconds(30 + 20 * (i % 4)));
                // Only even-indexed sources are kept alive so their timers can fire; odd ones are
                // destroyed with their timers still pending.
                if (i % 2 == 0) kept[k] = std::move(source);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Steps by 2 to visit only the kept sources. All of them share one 10 s deadline, measured
    // from the start of the test.
    for (int k = 0; k < kThreads * kPerThread; k += 2) {
        while (runs[k].load() == 0 && watch.Elapsed() < TimeSpan::FromSeconds(10)) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(runs[k].load(), 1) << "source " << k;
    }
    registrations.clear();  // waits for callbacks still running
    // Odd k were dropped before their delay and must never have run; even k must have run exactly
    // once.
    for (int k = 0; k < kThreads * kPerThread; ++k) ASSERT_EQ(runs[k].load(), k % 2 ? 0 : 1) << "source " << k;
}

TEST(CancellationToken, WaitHandleWaitTimesOutThenSeesALaterCancel) {
    CancellationTokenSource source;
    auto watch = Stopwatch::StartNew();
    // With no cancel the wait runs its whole 30 ms, checked against 25 ms.
    EXPECT_FALSE(source.Token().WaitHandleWait(TimeSpan::FromMilliseconds(30)));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(25));
    std::thread canceller([&] { source.Cancel(); });
    // This wait is expected to wake on the other thread's cancel, well within 5 s.
    EXPECT_TRUE(source.Token().WaitHandleWait(TimeSpan::FromSeconds(5)));
    canceller.join();
}

TEST(CancellationToken, CancelAfterDisposeThrows) {
    CancellationTokenSource source;
    source.Dispose();
    // After Dispose, both Cancel and CancelAfter throw, even with a zero delay.
    EXPECT_THROW(source.Cancel(), ObjectDisposedException);
    EXPECT_THROW(source.CancelAfter(TimeSpan::Zero), ObjectDisposedException);
}

TEST(CancellationTokenLinked, FollowsAnyParentButNotTheOtherWay) {
    CancellationTokenSource first, second;
    // None among the parents is expected to be ignored; the linked source still follows the other
    // two.
    auto linked = CancellationTokenSource::CreateLinked({first.Token(), CancellationToken::None(), second.Token()});
    auto child = linked->Token();
    EXPECT_TRUE(child.CanBeCanceled());
    EXPECT_FALSE(child.IsCancellationRequested());

    // Cancelling second reaches the linked child but not first: links run only from parent to
    // child.
    second.Cancel();
    EXPECT_TRUE(child.IsCancellationRequested());
    EXPECT_FALSE(first.IsCancellationRequested());

    auto other = CancellationTokenSource::CreateLinked({first.Token()});
    // Cancelling a linked source must not reach its parent.
    other->Cancel();
    EXPECT_FALSE(first.IsCancellationRequested());
}

TEST(CancellationTokenLinked, LinkedToACancelledTokenStartsCancelled) {
    CancellationTokenSource parent;
    parent.Cancel();
    // The parent is already cancelled, so the linked source is expected to start cancelled.
    auto linked = CancellationTokenSource::CreateLinked({parent.Token()});
    EXPECT_TRUE(linked->IsCancellationRequested());
}

TEST(CancellationTokenLinked, FollowsAParentsTimerAndChainsThroughLevels) {
    // Only root has a timer; leaf hears of it through middle, two links down.
    CancellationTokenSource root(TimeSpan::FromMilliseconds(30));
    auto middle = CancellationTokenSource::CreateLinked({root.Token()});
    auto leaf = CancellationTokenSource::CreateLinked({middle->Token()});
    Signal leafCallback;
    auto registration = leaf->Token().Register([&] { leafCallback.Set(); });
    EXPECT_TRUE(leafCallback.WaitFor());
    EXPECT_TRUE(middle->IsCancellationRequested());
}

TEST(CancellationTokenLinked, ADisposedLinkedSourceIsUnlinked) {
    CancellationTokenSource parent;
    CancellationToken child;
    {
        // linked is destroyed at the end of the block, so the parent's later Cancel must not reach
        // the token it handed out.
        auto linked = CancellationTokenSource::CreateLinked({parent.Token()});
        child = linked->Token();
    }
    parent.Cancel();
    EXPECT_FALSE(child.IsCancellationRequested());
}

TEST(CancellationToken, ConcurrentRegisterDisposeAndCancel) {
    // Races registrations and disposals against Cancel: a kept registration runs exactly once
    // (by Cancel, or at once when registered after it), a disposed one at most once.
    constexpr int kThreads = 4, kPerThread = 50;
    // 20 rounds give the threads different interleavings against Cancel.
    for (int round = 0; round < 20; ++round) {
        CancellationTokenSource source;
        std::vector<std::atomic<int>> runs(kThreads * kPerThread);
        std::vector<std::vector<CancellationTokenRegistration>> kept(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    auto& counter = runs[t * kPerThread + i];
                    // The callback captures a reference into runs, which outlives every thread of
                    // the round.
                    auto registration = source.Token().Register([&counter] { counter.fetch_add(1); });
                    // An even i is disposed at once, maybe after Cancel already ran it, so it may
                    // run at most once. An odd i is kept, so it must run exactly once.
                    if (i % 2 == 0)
                        registration.Dispose();
                    else
                        kept[t].push_back(std::move(registration));
                }
            });
        }
        // Cancel starts while the registering threads are still running.
        std::thread canceller([&] { source.Cancel(); });
        for (auto& t : threads) t.join();
        canceller.join();
        for (int k = 0; k < kThreads * kPerThread; ++k) {
            // k = t * 50 + i, and 50 is even, so k has the same parity as i. For example, t = 1
            // and i = 3 give k = 53, a kept registration.
            if (k % 2 == 1)
                ASSERT_EQ(runs[k].load(), 1) << "kept registration " << k;
            else
                ASSERT_LE(runs[k].load(), 1) << "disposed registration " << k;
        }
    }
}

}  // namespace
}  // namespace Platform::Runtime

/*
 * Tests Task, TaskCompletionSource and the Async helpers: completion happens once, faults and
 * cancellations are stored and rethrown, waits can be bounded by a time or a token, and
 * ContinueWith continuations run either on the completing thread or posted elsewhere. It also
 * covers Delay, WhenAny, WhenAll and Unwrap, and checks that abandoned pending tasks release what
 * they capture. Tasks come either from a TaskCompletionSource, which the test completes at a
 * moment it chooses, or from Async::Run. Signal hands control between threads.
 */
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TaskCompletionSource.h"
#include "platform/runtime/Async.h"
#include "tests/platform/runtime/Signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace Platform::Runtime {
namespace {

using namespace std::chrono_literals;
using Testing::Signal;

// Upper bound for waits, so a hang fails the test instead of blocking the run.
const TimeSpan kLimit = TimeSpan::FromSeconds(5);

TEST(TaskCompletionSource, CompletesOnceAndRejectsASecondOutcome) {
    TaskCompletionSource<std::string> source;
    auto task = source.GetTask();
    EXPECT_FALSE(task.IsCompleted());
    source.SetResult("done");
    EXPECT_TRUE(task.IsCompletedSuccessfully());
    EXPECT_EQ(task.Get(), "done");
    EXPECT_EQ(task.Exception(), nullptr);
    // Once a result is set, TrySetCanceled returns false and SetException throws
    // InvalidOperationException; the stored result does not change.
    EXPECT_FALSE(source.TrySetCanceled());
    EXPECT_THROW(source.SetException(std::make_exception_ptr(IOException("late"))), InvalidOperationException);
    EXPECT_EQ(task.Get(), "done");
}

TEST(Task, WaitRethrowsTheVeryStoredError) {
    auto error = std::make_exception_ptr(IOException("disk gone"));
    TaskCompletionSource<void> source;
    source.SetException(error);
    auto task = source.GetTask();
    EXPECT_TRUE(task.IsFaulted());
    EXPECT_EQ(task.Exception(), error);
    try {
        task.Wait();
        FAIL() << "no error";
    } catch (const IOException&) {
        // Wait rethrows the stored exception object itself, so current_exception compares equal to
        // the pointer that was set.
        EXPECT_EQ(std::current_exception(), error);
    }
}

TEST(Task, CancelledTasksThrowOperationCanceledErrors) {
    // A cancelled task throws TaskCanceledException from Get, yet Exception() stays null:
    // cancellation is not a fault.
    EXPECT_THROW(Task<int>::FromCanceled().Get(), TaskCanceledException);
    EXPECT_EQ(Task<int>::FromCanceled().Exception(), nullptr);

    // An operation-cancelled error ends a task as cancelled, and waits rethrow that error.
    auto run = Async::Run([]() -> int { throw OperationCanceledException("stopped here"); });
    // A body that throws OperationCanceledException ends the task as cancelled, and the wait
    // rethrows that very error with its message.
    EXPECT_THROW(run.Wait(kLimit), OperationCanceledException);
    EXPECT_TRUE(run.IsCanceled());
    try {
        run.Wait();
    } catch (const OperationCanceledException& e) {
        EXPECT_EQ(e.Message(), "stopped here");
    }
}

TEST(Task, RunReturnsTheResultOrTheFault) {
    EXPECT_EQ(Async::Run([] { return 42; }).Get(), 42);
    auto failed = Async::Run([] { throw InvalidDataException("bad"); });
    EXPECT_THROW(failed.Wait(kLimit), InvalidDataException);
    EXPECT_TRUE(failed.IsFaulted());
}

TEST(Task, MoveOnlyResultsAreMovedOut) {
    // The result is a unique_ptr, so Get has to move it out rather than copy it.
    auto task = Async::Run([] { return std::make_unique<int>(7); });
    auto value = task.Get();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 7);
}

TEST(Task, WaitWithTimeoutReturnsFalseWhilePending) {
    TaskCompletionSource<void> source;
    auto watch = Stopwatch::StartNew();
    // A 30 ms wait on a pending task returns false, and at least 25 ms must have passed.
    EXPECT_FALSE(source.GetTask().Wait(TimeSpan::FromMilliseconds(30)));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(25));
    // A zero timeout only polls the task's state.
    EXPECT_FALSE(source.GetTask().Wait(TimeSpan::Zero));
    source.SetResult();
    EXPECT_TRUE(source.GetTask().Wait(TimeSpan::Zero));
}

TEST(Task, WaitWithTimeoutRethrowsTheError) {
    auto task = Task<void>::FromException(std::make_exception_ptr(TimeoutException("slow")));
    // A timed wait rethrows the stored fault rather than returning a bool.
    EXPECT_THROW(task.Wait(kLimit), TimeoutException);
}

TEST(Task, WaitWithTokenThrowsWhenTheTokenFiresFirst) {
    TaskCompletionSource<int> source;
    // This source cancels itself after 30 ms, which ends the infinite wait with
    // OperationCanceledException.
    CancellationTokenSource cancel(TimeSpan::FromMilliseconds(30));
    auto watch = Stopwatch::StartNew();
    EXPECT_THROW(source.GetTask().Wait(TimeSpan::Infinite, cancel.Token()), OperationCanceledException);
    EXPECT_LT(watch.Elapsed(), kLimit);

    // Time-out before the token fires; a completed task wins over a cancelled token.
    CancellationTokenSource never;
    // With a token that never fires, a 10 ms timeout returns false.
    EXPECT_FALSE(source.GetTask().Wait(TimeSpan::FromMilliseconds(10), never.Token()));
    source.SetResult(1);
    // By now cancel has fired, yet the completed task makes the wait return true.
    EXPECT_TRUE(source.GetTask().Wait(TimeSpan::Infinite, cancel.Token()));
}

TEST(Task, WaitWithTokenSeesCompletionFromAnotherThread) {
    TaskCompletionSource<int> source;
    CancellationTokenSource cancel;
    // Completes after 10 ms from another thread; the token never fires, so the wait has to wake on
    // completion itself.
    std::thread completer([&] {
        std::this_thread::sleep_for(10ms);
        source.SetResult(5);
    });
    EXPECT_TRUE(source.GetTask().Wait(kLimit, cancel.Token()));
    completer.join();
}

TEST(TaskContinueWith, RunsOnTheCompletingThreadByDefault) {
    TaskCompletionSource<int> source;
    std::thread::id ranOn;
    // Registered while the task is pending; with the default source it runs on the thread that
    // calls SetResult, so ranOn equals completer.
    auto next = source.GetTask().ContinueWith([&](Task<int> done) {
        ranOn = std::this_thread::get_id();
        return done.Get() * 2;
    });
    std::thread::id completer;
    std::thread([&] {
        completer = std::this_thread::get_id();
        source.SetResult(21);
    }).join();
    EXPECT_EQ(ranOn, completer);
    EXPECT_EQ(next.Get(), 42);
}

TEST(TaskContinueWith, AsynchronousSourceNeverRunsContinuationsOnTheCompletingThread) {
    // With true, every continuation is posted rather than run by the thread that completes the
    // source, including those added after completion.
    TaskCompletionSource<int> source(true);
    auto task = source.GetTask();
    std::thread::id before, after;
    auto pending = task.ContinueWith([&](Task<int>) { before = std::this_thread::get_id(); });
    source.SetResult(1);
    // Added after completion: still posted, not run by the caller.
    auto late = task.ContinueWith([&](Task<int>) { after = std::this_thread::get_id(); });
    ASSERT_TRUE(pending.Wait(kLimit));
    ASSERT_TRUE(late.Wait(kLimit));
    EXPECT_NE(before, std::this_thread::get_id());
    EXPECT_NE(after, std::this_thread::get_id());
}

TEST(TaskContinueWith, AsynchronousContinuationDoesNotRunUnderTheCompletersLock) {
    // Completing while holding a lock the continuation needs must not deadlock.
    std::mutex lock;
    TaskCompletionSource<void> source(true);
    // The continuation needs the same lock the completing thread holds, so running it inside
    // SetResult would deadlock.
    auto next = source.GetTask().ContinueWith([&](Task<void>) { std::lock_guard guard(lock); });
    {
        std::lock_guard guard(lock);
        source.SetResult();
        // Keeps the lock held for a while after completion; the posted continuation waits for it
        // instead.
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(next.Wait(kLimit));
}

TEST(TaskContinueWith, ErrorsFlowIntoTheNextTask) {
    auto failed = Task<int>::FromException(std::make_exception_ptr(IOException("read")));
    // Get rethrows the IOException inside the continuation, so the next task faults with it.
    auto passed = failed.ContinueWith([](Task<int> done) { return done.Get(); });
    EXPECT_THROW(passed.Wait(kLimit), IOException);
    auto thrown = Task<int>::FromResult(1).ContinueWith([](Task<int>) -> int { throw FormatException("bad"); });
    // The source already completed, so the continuation has run and its throw has faulted the task
    // before ContinueWith returns.
    EXPECT_TRUE(thrown.IsFaulted());
    // A continuation of a cancelled task still runs and can inspect the cancellation.
    auto seen = Task<int>::FromCanceled().ContinueWith([](Task<int> done) { return done.IsCanceled(); });
    EXPECT_TRUE(seen.Get());
}

TEST(Async, DelayCompletesAfterTheDelayOrCancelsWithTheToken) {
    auto watch = Stopwatch::StartNew();
    ASSERT_TRUE(Async::Delay(TimeSpan::FromMilliseconds(30)).Wait(kLimit));
    EXPECT_GE(watch.Elapsed(), TimeSpan::FromMilliseconds(25));

    CancellationTokenSource cancel;
    auto forever = Async::Delay(TimeSpan::Infinite, cancel.Token());
    cancel.Cancel();
    // Cancel ends the pending delay at once, so no wait is needed before the check.
    EXPECT_TRUE(forever.IsCanceled());
    EXPECT_THROW(forever.Wait(), TaskCanceledException);

    // A token that is already cancelled makes a new delay cancelled from the start.
    EXPECT_TRUE(Async::Delay(TimeSpan::FromSeconds(1), cancel.Token()).IsCanceled());
    // A negative duration other than Infinite is refused.
    EXPECT_THROW(Async::Delay(TimeSpan::FromMilliseconds(-2)), ArgumentOutOfRangeException);
}

TEST(Async, DelayWithATokenCompletesNormallyWhenNotCancelled) {
    CancellationTokenSource cancel;
    auto delay = Async::Delay(TimeSpan::FromMilliseconds(5), cancel.Token());
    ASSERT_TRUE(delay.Wait(kLimit));
    EXPECT_TRUE(delay.IsCompletedSuccessfully());
    cancel.Cancel();
    // Cancelling after the delay has finished does not change its outcome.
    EXPECT_TRUE(delay.IsCompletedSuccessfully());
}

TEST(Async, WhenAnyCompletesWithTheFirstTaskWhateverItsOutcome) {
    TaskCompletionSource<int> slow, failing;
    auto any = Async::WhenAny<int>({slow.GetTask(), failing.GetTask()});
    EXPECT_FALSE(any.IsCompleted());
    failing.SetException(std::make_exception_ptr(IOException("first")));
    ASSERT_TRUE(any.IsCompletedSuccessfully());
    // WhenAny's result is the first task to finish, and WhenAny itself succeeds even when that
    // task faulted.
    EXPECT_EQ(any.Get(), failing.GetTask());
    slow.SetResult(1);
    // A later completion does not replace the first.
    EXPECT_EQ(any.Get(), failing.GetTask());

    auto delay = Async::Delay(TimeSpan::FromMilliseconds(10));
    TaskCompletionSource<void> never;
    EXPECT_EQ(Async::WhenAny<void>({never.GetTask(), delay}).Get(), delay);
    never.SetResult();  // complete it so nothing is left pending
    // An empty list has no task to wait for and is refused.
    EXPECT_THROW(Async::WhenAny(std::vector<Task<int>>{}), ArgumentException);
}

TEST(Async, WhenAllWaitsForEveryTaskAndGathersFaults) {
    TaskCompletionSource<int> a, b, c;
    auto all = Async::WhenAll<int>({a.GetTask(), b.GetTask(), c.GetTask()});
    auto firstError = std::make_exception_ptr(IOException("a"));
    a.SetException(firstError);
    b.SetCanceled();
    // WhenAll stays pending until every task has finished, even after a fault and a cancellation.
    EXPECT_FALSE(all.IsCompleted());
    c.SetException(std::make_exception_ptr(TimeoutException("c")));
    ASSERT_TRUE(all.IsFaulted());
    try {
        all.Wait();
        FAIL() << "no error";
    } catch (const AggregateException& e) {
        ASSERT_EQ(e.InnerExceptions().size(), 2u);
        // Faults are gathered in list order; the cancelled b adds nothing, which leaves 2.
        EXPECT_EQ(e.InnerExceptions()[0], firstError);
        EXPECT_TRUE(Errors::Is<TimeoutException>(e.InnerExceptions()[1]));
    }
}

TEST(Async, WhenAllIsCancelledWhenAnyIsCancelledAndNoneFaulted) {
    // One cancellation and no faults ends WhenAll as cancelled; an empty list completes
    // successfully at once.
    auto all = Async::WhenAll({Task<void>::CompletedTask(), Task<void>::FromCanceled()});
    EXPECT_TRUE(all.IsCanceled());
    EXPECT_TRUE(Async::WhenAll(std::vector<Task<void>>{}).IsCompletedSuccessfully());
}

TEST(Async, WhenAllOfRunTasksFromManyThreads) {
    std::vector<Task<int>> tasks;
    std::atomic<int> sum{0};
    for (int i = 1; i <= 32; ++i) tasks.push_back(Async::Run([i, &sum] { sum += i; return i; }));
    ASSERT_TRUE(Async::WhenAll(tasks).Wait(kLimit));
    // Every task ran once: 1 + 2 + … + 32 = 32 * 33 / 2 = 528.
    EXPECT_EQ(sum.load(), 32 * 33 / 2);
}

TEST(Async, UnwrapFollowsTheInnerTask) {
    TaskCompletionSource<int> inner;
    auto outer = Async::Run([&] { return inner.GetTask(); });
    // Unwrap follows the task that outer returns, so flat stays pending after outer finishes until
    // inner does.
    auto flat = Async::Unwrap(outer);
    ASSERT_TRUE(outer.Wait(kLimit));
    EXPECT_FALSE(flat.IsCompleted());
    inner.SetResult(9);
    EXPECT_EQ(flat.Get(), 9);

    // A faulted outer task passes its fault straight through.
    auto failed = Async::Unwrap(Task<Task<int>>::FromException(std::make_exception_ptr(IOException("x"))));
    EXPECT_THROW(failed.Get(), IOException);
}

TEST(Task, AbandonedPendingTasksReleaseWhatTheirContinuationsHold) {
    auto sentinel = std::make_shared<int>(0);
    {
        TaskCompletionSource<int> never;
        auto next = never.GetTask().ContinueWith([sentinel](Task<int>) { return 0; });
        auto all = Async::WhenAll<int>({never.GetTask(), next});
        auto any = Async::WhenAny<int>({never.GetTask()});
        auto after = all.ContinueWith([sentinel](Task<void>) {});
    }
    // A count back at 1 shows that the pending chain released every captured copy of sentinel once
    // its handles left scope, though never was never completed.
    EXPECT_EQ(sentinel.use_count(), 1);
    {
        CancellationTokenSource neverCancelled;
        auto delay = Async::Delay(TimeSpan::Infinite, neverCancelled.Token());
        // An infinite delay with a live token is pending in the same way; dropping it must also
        // free its continuation.
        auto after = delay.ContinueWith([sentinel](Task<void>) {});
    }
    EXPECT_EQ(sentinel.use_count(), 1);
}

TEST(Task, AsynchronousContinuationKeepsAnOtherwiseDroppedTaskAlive) {
    // The only handle goes away before the posted continuation runs; it still sees the task.
    Signal release;
    Task<bool> seen;
    {
        TaskCompletionSource<int> source(true);
        seen = source.GetTask().ContinueWith([&](Task<int> done) {
            // Blocks until the scope above has ended, so the source and the only task handle are
            // gone before the continuation reads the result.
            release.WaitFor();
            return done.Get() == 3;
        });
        source.SetResult(3);
    }
    release.Set();
    EXPECT_TRUE(seen.Get());
}

TEST(Task, EmptyHandleThrows) {
    Task<int> empty;
    EXPECT_FALSE(empty.IsValid());
    // A default-constructed Task holds no state, and queries on it throw
    // InvalidOperationException.
    EXPECT_THROW(empty.IsCompleted(), InvalidOperationException);
}

}  // namespace
}  // namespace Platform::Runtime

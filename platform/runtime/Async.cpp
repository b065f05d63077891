#include "platform/runtime/Async.h"

#include "platform/runtime/Timer.h"

#include <mutex>
#include <optional>

namespace Platform::Runtime::Async {

Task<void> Delay(TimeSpan delay, CancellationToken token) {
    if (delay < TimeSpan::Zero && delay != TimeSpan::Infinite)
        throw ArgumentOutOfRangeException("The delay must be zero or more, or Infinite.", "delay");
    if (token.IsCancellationRequested()) return Task<void>::FromCanceled();
    if (delay == TimeSpan::Zero) return Task<void>::CompletedTask();

    // Ownership runs one way, so nothing leaks when neither the delay nor the token ever fires:
    // the timer and the token's callback hold Pending, Pending holds the task and a
    // registration that refers to the token only weakly.
    struct Pending {
        std::shared_ptr<TaskState<void>> task = std::make_shared<TaskState<void>>();
        std::mutex mutex;
        std::optional<CancellationTokenRegistration> registration;
        bool elapsed = false;

        // The delay is over: the token's callback must go, or a long-lived token would collect
        // one per delay.
        void Elapse() {
            std::optional<CancellationTokenRegistration> taken;
            {
                std::lock_guard lock(mutex);
                elapsed = true;
                taken.swap(registration);
            }
            task->TrySetResult();
        }
    };
    auto pending = std::make_shared<Pending>();
    auto task = pending->task;

    uint64_t timerId = Timer::Shared().Schedule(delay, [pending] { pending->Elapse(); });
    if (token.CanBeCanceled()) {
        auto registration = token.Register([pending, timerId] {
            Timer::Shared().Unschedule(timerId);
            pending->task->TrySetCanceled();
        });
        std::lock_guard lock(pending->mutex);
        if (!pending->elapsed) pending->registration.emplace(std::move(registration));
        // else it is disposed when it goes out of scope, after the lock
    }
    return Task<void>(task);
}

}  // namespace Platform::Runtime::Async

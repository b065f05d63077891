#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/TaskState.h"
#include "platform/runtime/TimeSpan.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace Platform::Runtime {

// The eventual outcome of an operation: a result (none for T = void), an error, or
// cancellation. A cheap, copyable handle to shared state.
//
// A task completes as an async method does: an operation-cancelled error ends it as
// cancelled (waits rethrow that very error), any other error as faulted.
template <typename T>
class Task {
public:
    using ResultType = T;

    // An empty handle, only good for assigning a task to later.
    Task() = default;
    explicit Task(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}

    bool IsValid() const { return state_ != nullptr; }
    TaskStatus Status() const { return state().Status(); }
    bool IsCompleted() const { return state().IsCompleted(); }
    bool IsFaulted() const { return Status() == TaskStatus::Faulted; }
    bool IsCanceled() const { return Status() == TaskStatus::Canceled; }
    bool IsCompletedSuccessfully() const { return Status() == TaskStatus::RanToCompletion; }

    // Blocks until completed; rethrows the stored error (a cancelled task without one throws
    // TaskCanceledException).
    void Wait() const {
        while (!state().WaitUntil(SteadyDeadline(TimeSpan::Infinite))) {
        }
        state().ThrowIfNotSuccessful();
    }

    // False when the timeout passes first (Infinite waits forever).
    bool Wait(TimeSpan timeout) const {
        if (timeout == TimeSpan::Infinite) {
            Wait();
            return true;
        }
        if (!state().WaitUntil(SteadyDeadline(timeout))) return false;
        state().ThrowIfNotSuccessful();
        return true;
    }

    // Throws OperationCanceledException when the token fires before the task completes.
    bool Wait(TimeSpan timeout, CancellationToken token) const {
        if (!token.CanBeCanceled()) return Wait(timeout);
        if (!IsCompleted()) {
            token.ThrowIfCancellationRequested();
            std::weak_ptr<TaskState<T>> weak = state_;
            auto registration = token.Register([weak] {
                if (auto state = weak.lock()) state->Notify();
            });
            bool forever = timeout == TimeSpan::Infinite;
            auto deadline = SteadyDeadline(timeout);
            bool completed = false;
            do {
                completed = state().WaitUntil(deadline, [&] { return token.IsCancellationRequested(); });
            } while (forever && !completed && !token.IsCancellationRequested());
            if (!completed) {
                token.ThrowIfCancellationRequested();
                return false;
            }
        }
        state().ThrowIfNotSuccessful();
        return true;
    }

    // Waits, then returns the result (a copy; a move-only result is moved out, so only once).
    T Get() const {
        Wait();
        if constexpr (!std::is_void_v<T>) {
            if constexpr (std::is_copy_constructible_v<T>)
                return state().Result();
            else
                return std::move(state().Result());
        }
    }

    // The error of a faulted task; null while pending, or when it succeeded or was cancelled.
    std::exception_ptr Exception() const { return IsCompleted() ? state().Error() : nullptr; }

    // Runs f(task) once this task completes and returns a task for what f returns or throws.
    // f runs on the completing thread (or on this one when already completed), unless the
    // task's source runs continuations asynchronously: then always on the pool.
    template <typename F>
    auto ContinueWith(F f) const {
        using U = std::decay_t<std::invoke_result_t<F&, Task<T>>>;
        auto next = std::make_shared<TaskState<U>>();
        state().AddContinuation([next, f = std::move(f)](const std::shared_ptr<TaskState<T>>& done) mutable {
            Task<T> self(done);
            CompleteFrom(*next, [&]() -> U { return f(self); });
        });
        return Task<U>(next);
    }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    static Task FromResult(U&& value) {
        auto state = std::make_shared<TaskState<T>>();
        state->TrySetResult(std::forward<U>(value));
        return Task(std::move(state));
    }

    static Task FromResult()
        requires std::is_void_v<T>
    {
        auto state = std::make_shared<TaskState<T>>();
        state->TrySetResult();
        return Task(std::move(state));
    }

    static Task CompletedTask()
        requires std::is_void_v<T>
    {
        return FromResult();
    }

    static Task FromException(std::exception_ptr error) {
        auto state = std::make_shared<TaskState<T>>();
        state->TrySetException(std::move(error));
        return Task(std::move(state));
    }

    static Task FromCanceled() {
        auto state = std::make_shared<TaskState<T>>();
        state->TrySetCanceled();
        return Task(std::move(state));
    }

    // Two handles are equal when they share one task.
    bool operator==(const Task& other) const { return state_ == other.state_; }

private:
    TaskState<T>& state() const {
        if (!state_) throw InvalidOperationException("The task handle is empty.");
        return *state_;
    }

    std::shared_ptr<TaskState<T>> state_;
};

}  // namespace Platform::Runtime

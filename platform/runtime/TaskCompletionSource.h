#pragma once

#include "platform/runtime/Exception.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TaskState.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace Platform::Runtime {

// Produces a Task<T> that is completed by hand.
template <typename T>
class TaskCompletionSource {
public:
    // With `runContinuationsAsynchronously`, continuations and ContinueWith callbacks are
    // posted to the pool and never run on the thread that completes the task (so completing
    // it while holding a lock cannot run foreign code under that lock).
    explicit TaskCompletionSource(bool runContinuationsAsynchronously = false)
        : state_(std::make_shared<TaskState<T>>(runContinuationsAsynchronously)) {}

    Task<T> GetTask() const { return Task<T>(state_); }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool TrySetResult(U&& value) const {
        return state_->TrySetResult(std::forward<U>(value));
    }
    bool TrySetResult() const
        requires std::is_void_v<T>
    {
        return state_->TrySetResult();
    }
    bool TrySetException(std::exception_ptr error) const { return state_->TrySetException(std::move(error)); }
    bool TrySetCanceled() const { return state_->TrySetCanceled(); }

    // The Set... forms throw InvalidOperationException when the task has completed already.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    void SetResult(U&& value) const {
        Check(state_->TrySetResult(std::forward<U>(value)));
    }
    void SetResult() const
        requires std::is_void_v<T>
    {
        Check(state_->TrySetResult());
    }
    void SetException(std::exception_ptr error) const { Check(state_->TrySetException(std::move(error))); }
    void SetCanceled() const { Check(state_->TrySetCanceled()); }

private:
    static void Check(bool transitioned) {
        if (!transitioned)
            throw InvalidOperationException(
                "An attempt was made to transition a task to a final state when it had already completed.");
    }

    std::shared_ptr<TaskState<T>> state_;
};

}  // namespace Platform::Runtime

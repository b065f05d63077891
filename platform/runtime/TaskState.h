#pragma once

#include "platform/runtime/Exception.h"
#include "platform/runtime/ThreadPool.h"
#include "platform/runtime/TimeSpan.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Platform::Runtime {

enum class TaskStatus { Pending, RanToCompletion, Faulted, Canceled };

// The state shared by a Task<T>, its copies and its TaskCompletionSource: the outcome, a
// condition variable for blocking waits, and the continuations to run on completion.
template <typename T>
class TaskState : public std::enable_shared_from_this<TaskState<T>> {
public:
    // A continuation gets the completed state (kept alive until it has run).
    using Continuation = std::function<void(const std::shared_ptr<TaskState>&)>;

    explicit TaskState(bool runContinuationsAsynchronously = false) : async_(runContinuationsAsynchronously) {}
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    TaskStatus Status() const { return status_.load(std::memory_order_acquire); }
    bool IsCompleted() const { return Status() != TaskStatus::Pending; }

    template <typename... Args>
    bool TrySetResult(Args&&... args) {
        std::unique_lock lock(mutex_);
        if (IsCompleted()) return false;
        if constexpr (!std::is_void_v<T>) result_.emplace(std::forward<Args>(args)...);
        return Finish(lock, TaskStatus::RanToCompletion, nullptr);
    }

    bool TrySetException(std::exception_ptr error) {
        if (!error) error = std::make_exception_ptr(Exception("The task failed without an error."));
        std::unique_lock lock(mutex_);
        if (IsCompleted()) return false;
        return Finish(lock, TaskStatus::Faulted, std::move(error));
    }

    // `error` (optional) is the operation-cancelled error a wait rethrows.
    bool TrySetCanceled(std::exception_ptr error = nullptr) {
        std::unique_lock lock(mutex_);
        if (IsCompleted()) return false;
        return Finish(lock, TaskStatus::Canceled, std::move(error));
    }

    // An operation-cancelled error cancels the task, any other faults it (as for an async method).
    bool TrySetFromError(std::exception_ptr error) {
        if (Errors::Is<OperationCanceledException>(error)) return TrySetCanceled(std::move(error));
        return TrySetException(std::move(error));
    }

    // Runs `continuation` once completed: at once (on this thread, or posted to the pool when
    // continuations are asynchronous) when completed already. The state must be owned by a
    // shared_ptr.
    void AddContinuation(Continuation continuation) {
        {
            std::lock_guard lock(mutex_);
            if (!IsCompleted()) {
                continuations_.push_back(std::move(continuation));
                return;
            }
        }
        Dispatch(this->shared_from_this(), std::move(continuation));
    }

    // Blocks until completed or the deadline; true when completed.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] { return IsCompleted(); });
    }

    // Blocks until completed, the deadline, or `stop()` turns true; `stop` is re-checked
    // whenever Notify() is called.
    template <typename Stop>
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, Stop stop) const {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return IsCompleted() || stop(); });
        return IsCompleted();
    }

    void Notify() const {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    // Rethrows the error of a faulted or cancelled task. Only after completion.
    void ThrowIfNotSuccessful() const {
        switch (Status()) {
        case TaskStatus::Faulted:
            std::rethrow_exception(error_);
        case TaskStatus::Canceled:
            if (error_) std::rethrow_exception(error_);
            throw TaskCanceledException("A task was canceled.");
        default:
            return;
        }
    }

    // The error of a faulted task, null otherwise. Only meaningful after completion.
    std::exception_ptr Error() const { return Status() == TaskStatus::Faulted ? error_ : nullptr; }

    // The result; only after successful completion (it never changes afterwards).
    template <typename U = T>
        requires(!std::is_void_v<U>)
    U& Result() {
        return *result_;
    }

private:
    bool Finish(std::unique_lock<std::mutex>& lock, TaskStatus status, std::exception_ptr error) {
        error_ = std::move(error);
        status_.store(status, std::memory_order_release);
        auto continuations = std::move(continuations_);
        continuations_.clear();
        changed_.notify_all();
        lock.unlock();
        if (!continuations.empty()) {
            auto self = this->shared_from_this();
            for (auto& continuation : continuations) Dispatch(self, std::move(continuation));
        }
        return true;
    }

    void Dispatch(const std::shared_ptr<TaskState>& self, Continuation continuation) {
        if (async_) {
            ThreadPool::Shared().Post([self, continuation = std::move(continuation)] { continuation(self); });
            return;
        }
        try {
            continuation(self);
        } catch (...) {
            // Continuations report through their own tasks; nothing may escape into the completer.
        }
    }

    const bool async_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<TaskStatus> status_{TaskStatus::Pending};
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> result_;
    std::exception_ptr error_;
    std::vector<Continuation> continuations_;
};

// Completes `state` with what `body` returns or throws.
template <typename T, typename Body>
void CompleteFrom(TaskState<T>& state, Body&& body) {
    try {
        if constexpr (std::is_void_v<T>) {
            body();
            state.TrySetResult();
        } else {
            state.TrySetResult(body());
        }
    } catch (...) {
        state.TrySetFromError(std::current_exception());
    }
}

}  // namespace Platform::Runtime

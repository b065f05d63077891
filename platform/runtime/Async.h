#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TaskState.h"
#include "platform/runtime/ThreadPool.h"
#include "platform/runtime/TimeSpan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

namespace Platform::Runtime::Async {

// Runs f() on the shared pool; the task ends with what it returns (a copy when it returns a
// reference) or throws.
template <typename F>
auto Run(F f) -> Task<std::decay_t<std::invoke_result_t<F&>>> {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    auto state = std::make_shared<TaskState<T>>();
    ThreadPool::Shared().Post([state, f = std::move(f)]() mutable { CompleteFrom(*state, f); });
    return Task<T>(state);
}

// Completes after `delay` (Infinite: never, unless cancelled); cancelled when the token fires first.
Task<void> Delay(TimeSpan delay, CancellationToken token = {});

// Completes with the first of the tasks to complete, whatever its outcome (never faults).
// ArgumentException for an empty list.
template <typename T>
Task<Task<T>> WhenAny(std::vector<Task<T>> tasks) {
    if (tasks.empty()) throw ArgumentException("The tasks argument contains no tasks.", "tasks");
    auto first = std::make_shared<TaskState<Task<T>>>();
    for (const auto& task : tasks) task.ContinueWith([first](Task<T> done) { first->TrySetResult(done); });
    return Task<Task<T>>(first);
}

// Completes once all tasks have: faulted with an AggregateException of every fault (in list
// order) when any faulted, else cancelled when any was cancelled, else successfully.
template <typename T>
Task<void> WhenAll(std::vector<Task<T>> tasks) {
    auto all = std::make_shared<TaskState<void>>();
    if (tasks.empty()) {
        all->TrySetResult();
        return Task<void>(all);
    }
    // Outcomes are kept by index, not the tasks themselves: a task's continuation holding the
    // task would keep a never-completing task alive forever.
    struct Join {
        explicit Join(std::size_t count) : remaining(count), errors(count), canceled(count) {}
        std::atomic<std::size_t> remaining;
        std::vector<std::exception_ptr> errors;
        std::vector<char> canceled;
    };
    auto join = std::make_shared<Join>(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].ContinueWith([join, all, i](const Task<T>& done) {
            // Each slot is written once, before the release of the countdown below.
            join->errors[i] = done.Exception();
            join->canceled[i] = done.IsCanceled();
            if (join->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            std::vector<std::exception_ptr> errors;
            for (auto& error : join->errors)
                if (error) errors.push_back(error);
            bool canceled = std::find(join->canceled.begin(), join->canceled.end(), 1) != join->canceled.end();
            if (!errors.empty())
                all->TrySetException(std::make_exception_ptr(AggregateException(std::move(errors))));
            else if (canceled)
                all->TrySetCanceled();
            else
                all->TrySetResult();
        });
    }
    return Task<void>(all);
}

inline Task<void> WhenAll(std::vector<Task<void>> tasks) { return WhenAll<void>(std::move(tasks)); }

// The task a task-returning operation produced, as one task.
template <typename T>
Task<T> Unwrap(Task<Task<T>> outer) {
    auto inner = std::make_shared<TaskState<T>>();
    outer.ContinueWith([inner](Task<Task<T>> done) {
        try {
            done.Get().ContinueWith([inner](Task<T> result) {
                CompleteFrom(*inner, [&]() -> T { return result.Get(); });
            });
        } catch (...) {
            // The outer task failed or was cancelled, or produced an empty handle.
            inner->TrySetFromError(std::current_exception());
        }
    });
    return Task<T>(inner);
}

}  // namespace Platform::Runtime::Async

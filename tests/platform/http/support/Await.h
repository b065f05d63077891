#pragma once

#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"

#include <stdexcept>

namespace Platform::Http::Testing {

// The task's result (or error), waiting at most the limit: a test never hangs on a task.
template <typename T>
T Await(const Runtime::Task<T>& task, Runtime::TimeSpan limit = Runtime::TimeSpan::FromSeconds(10)) {
    bool completed = false;
    try {
        completed = task.Wait(limit);
    } catch (...) {
        completed = true;
    }
    if (!completed) throw std::runtime_error("The task did not complete within the test's limit.");
    return task.Get();
}

}  // namespace Platform::Http::Testing

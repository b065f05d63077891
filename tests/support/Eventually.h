#pragma once

#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace Quillnote::Testing {

// Polls the condition every 10 ms until it holds or the limit passes; true when it held.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The task's result (or its error), waiting at most the limit: a test never hangs on a task.
template <typename T>
T Await(const Platform::Runtime::Task<T>& task,
        Platform::Runtime::TimeSpan limit = Platform::Runtime::TimeSpan::FromSeconds(10)) {
    bool completed = false;
    try {
        completed = task.Wait(limit);
    } catch (...) {
        completed = true;
    }
    if (!completed) throw std::runtime_error("The task did not complete within the test's limit.");
    return task.Get();
}

}  // namespace Quillnote::Testing

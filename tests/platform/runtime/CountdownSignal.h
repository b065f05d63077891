/*
 * A test countdown latch. Each Signal lowers a mutex-guarded count and wakes all waiters once it
 * reaches zero or below. WaitFor returns whether that happened within its limit, five seconds by
 * default.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Platform::Runtime::Testing {

// Counts down to zero; waiters wake when it gets there.
class CountdownSignal {
public:
    explicit CountdownSignal(int count) : count_(count) {}
    void Signal() {
        std::lock_guard lock(mutex_);
        if (--count_ <= 0) changed_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ <= 0; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int count_;
};

}  // namespace Platform::Runtime::Testing

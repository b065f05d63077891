#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Platform::Runtime::Testing {

// A one-shot event with bounded waits, for handing control between test threads.
class Signal {
public:
    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool IsSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }
    bool WaitFor(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace Platform::Runtime::Testing

#include "platform/runtime/CancellationState.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Timer.h"

namespace Platform::Runtime {

CancellationState::~CancellationState() {
    if (timerId_ != 0) Timer::Shared().Unschedule(timerId_);
}

uint64_t CancellationState::Add(std::function<void()>& callback) {
    std::lock_guard lock(mutex_);
    if (IsCancellationRequested()) return 0;
    uint64_t id = nextId_++;
    callbacks_.emplace(id, std::move(callback));
    return id;
}

void CancellationState::Remove(uint64_t id) {
    std::function<void()> dropped;  // released after the lock: what it captured may use this state
    std::unique_lock lock(mutex_);
    auto found = callbacks_.find(id);
    if (found != callbacks_.end()) {
        dropped = std::move(found->second);
        callbacks_.erase(found);
        return;
    }
    if (running_ == id && runningThread_ != std::this_thread::get_id())
        changed_.wait(lock, [&] { return running_ != id; });
}

bool CancellationState::Cancel() {
    std::unique_lock lock(mutex_);
    if (IsCancellationRequested()) return false;
    cancelled_.store(true, std::memory_order_release);
    if (timerId_ != 0) {
        Timer::Shared().Unschedule(timerId_);
        timerId_ = 0;
    }
    runningThread_ = std::this_thread::get_id();
    changed_.notify_all();
    while (!callbacks_.empty()) {
        auto newest = std::prev(callbacks_.end());
        running_ = newest->first;
        {
            auto callback = std::move(newest->second);
            callbacks_.erase(newest);
            lock.unlock();
            try {
                callback();
            } catch (...) {
                // A failing callback must not keep the others from running.
            }
        }
        lock.lock();
        running_ = 0;
        changed_.notify_all();
    }
    return true;
}

void CancellationState::CancelAfter(TimeSpan delay) {
    if (delay < TimeSpan::Zero && delay != TimeSpan::Infinite)
        throw ArgumentOutOfRangeException("The delay must be zero or more, or Infinite.", "delay");
    std::lock_guard lock(mutex_);
    if (IsCancellationRequested()) return;
    if (timerId_ != 0) Timer::Shared().Unschedule(timerId_);
    timerId_ = 0;
    if (delay == TimeSpan::Infinite) return;
    std::weak_ptr<CancellationState> weak = weak_from_this();
    timerId_ = Timer::Shared().Schedule(delay, [weak] {
        if (auto state = weak.lock()) state->Cancel();
    });
}

void CancellationState::StopTimer() {
    std::lock_guard lock(mutex_);
    if (timerId_ != 0) Timer::Shared().Unschedule(timerId_);
    timerId_ = 0;
}

bool CancellationState::Wait(TimeSpan timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, SteadyDeadline(timeout), [&] { return IsCancellationRequested(); });
    return IsCancellationRequested();
}

}  // namespace Platform::Runtime

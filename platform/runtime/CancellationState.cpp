/*
 * Shared state behind sources and tokens: Add and Remove keep callbacks by growing id, Cancel sets
 * the flag and drains them newest first, and CancelAfter arms this object's deadline entry, whose
 * Expire calls Cancel on a pool thread.
 */
#include "platform/runtime/CancellationState.h"

#include "platform/runtime/Exception.h"

namespace Platform::Runtime {

// The entry lives inside this object, so it must leave the deadline queues before the memory goes.
CancellationState::~CancellationState() { CancellationDeadlines::Shared().Disarm(deadline_); }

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
    // Cancel already took it out and is running it: wait until it finishes, except on the
    // cancelling thread itself, which would be waiting on itself.
    if (running_ == id && runningThread_ != std::this_thread::get_id())
        changed_.wait(lock, [&] { return running_ != id; });
}

bool CancellationState::Cancel() {
    std::unique_lock lock(mutex_);
    if (IsCancellationRequested()) return false;
    cancelled_.store(true, std::memory_order_release);
    CancellationDeadlines::Shared().Disarm(deadline_);
    runningThread_ = std::this_thread::get_id();
    changed_.notify_all();
    while (!callbacks_.empty()) {
        // Ids grow with registration, so callbacks with ids 1, 2, 3 run as 3, 2, 1.
        auto newest = std::prev(callbacks_.end());
        running_ = newest->first;
        {
            // Out of the map before unlocking, so a concurrent Remove waits on running_ instead;
            // the callback is destroyed before the lock is taken again.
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
    auto& deadlines = CancellationDeadlines::Shared();
    deadlines.Disarm(deadline_);
    if (delay != TimeSpan::Infinite) deadlines.Arm(deadline_, delay);
}

void CancellationState::StopTimer() {
    std::lock_guard lock(mutex_);
    CancellationDeadlines::Shared().Disarm(deadline_);
}

bool CancellationState::Wait(TimeSpan timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a cancel that came first, or a spurious wake,
    // still gives the right answer.
    changed_.wait_until(lock, SteadyDeadline(timeout), [&] { return IsCancellationRequested(); });
    return IsCancellationRequested();
}

}  // namespace Platform::Runtime

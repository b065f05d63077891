#pragma once

#include "platform/runtime/CancellationDeadlines.h"
#include "platform/runtime/TimeSpan.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Platform::Runtime {

// What a CancellationTokenSource and its tokens share: the flag, the registered callbacks and
// the pending cancel-after. Callbacks run without the lock held, newest first.
class CancellationState : public std::enable_shared_from_this<CancellationState>, public CancellationDeadlines::Owner {
public:
    CancellationState() = default;
    ~CancellationState();
    CancellationState(const CancellationState&) = delete;
    CancellationState& operator=(const CancellationState&) = delete;

    bool IsCancellationRequested() const { return cancelled_.load(std::memory_order_acquire); }

    // Stores the callback and returns its id; when already cancelled, returns 0 and leaves the
    // callback to the caller (which runs it at once).
    uint64_t Add(std::function<void()>& callback);
    // Drops a callback. When it is running on another thread, waits until it has returned;
    // on the thread running it (a callback disposing its own registration) it does not wait.
    void Remove(uint64_t id);

    // Sets the flag and runs the callbacks on this thread. False when already cancelled.
    bool Cancel();
    // Cancels once `delay` has passed (through CancellationDeadlines, on a pool thread),
    // replacing an earlier schedule; Infinite only drops the earlier schedule.
    void CancelAfter(TimeSpan delay);
    void StopTimer();

    // Blocks until cancelled or the timeout passes; true when cancelled.
    bool Wait(TimeSpan timeout) const;

    // CancellationDeadlines::Owner: a pending cancel-after came due.
    std::shared_ptr<CancellationDeadlines::Owner> Keep() override { return weak_from_this().lock(); }
    void Expire() override { Cancel(); }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<bool> cancelled_{false};
    std::map<uint64_t, std::function<void()>> callbacks_;  // ids grow with registration order
    uint64_t nextId_ = 1;
    uint64_t running_ = 0;
    std::thread::id runningThread_;
    // Armed while a cancel-after is pending; its own fields are the deadlines' lock's.
    CancellationDeadlines::Entry deadline_{*this};
};

}  // namespace Platform::Runtime

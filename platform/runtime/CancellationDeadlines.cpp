#include "platform/runtime/CancellationDeadlines.h"

#include "platform/runtime/ThreadPool.h"
#include "platform/runtime/Timer.h"

#include <algorithm>
#include <memory>

namespace Platform::Runtime {

CancellationDeadlines& CancellationDeadlines::Shared() {
    // Never destroyed, like the timer and the pool it uses.
    static CancellationDeadlines* shared = new CancellationDeadlines();
    return *shared;
}

void CancellationDeadlines::Arm(Entry& entry, TimeSpan delay) {
    std::lock_guard lock(lock_);
    // Read under the lock: entries of one queue are then linked in due order.
    entry.due_ = SteadyDeadline(delay);
    entry.queue_ = QueueFor(delay.Ticks());
    Queue& queue = queues_[static_cast<std::size_t>(entry.queue_)];
    entry.previous_ = queue.tail;
    entry.next_ = nullptr;
    if (queue.tail) {
        queue.tail->next_ = &entry;
    } else {
        queue.head = &entry;
        WakeAtOrBefore(entry.due_);
    }
    queue.tail = &entry;
}

void CancellationDeadlines::Disarm(Entry& entry) {
    std::lock_guard lock(lock_);
    if (entry.queue_ >= 0) Unlink(entry);
}

int CancellationDeadlines::QueueFor(int64_t delay) {
    int empty = -1;
    for (std::size_t i = 0; i < queues_.size(); ++i) {
        if (queues_[i].delay == delay) return static_cast<int>(i);
        if (empty < 0 && !queues_[i].head) empty = static_cast<int>(i);
    }
    if (empty >= 0 && queues_.size() >= QueuesKept) {
        queues_[static_cast<std::size_t>(empty)].delay = delay;
        return empty;
    }
    queues_.push_back(Queue{delay, nullptr, nullptr});
    return static_cast<int>(queues_.size() - 1);
}

void CancellationDeadlines::Unlink(Entry& entry) {
    Queue& queue = queues_[static_cast<std::size_t>(entry.queue_)];
    (entry.previous_ ? entry.previous_->next_ : queue.head) = entry.next_;
    (entry.next_ ? entry.next_->previous_ : queue.tail) = entry.previous_;
    entry.previous_ = entry.next_ = nullptr;
    entry.queue_ = -1;
}

void CancellationDeadlines::WakeAtOrBefore(Clock::time_point when) {
    if (when >= wakeAt_) return;
    if (timerId_ != 0) Timer::Shared().Unschedule(timerId_);
    // Rounded up to whole ticks: the timer never fires before `when`.
    auto wait = std::max(when - Clock::now(), Clock::duration::zero()) + std::chrono::nanoseconds(99);
    uint64_t setting = ++timerSetting_;
    timerId_ = Timer::Shared().Schedule(TimeSpan::FromChrono(wait), [this, setting] { Fire(setting); });
    wakeAt_ = when;
}

void CancellationDeadlines::Fire(uint64_t setting) {
    std::vector<std::shared_ptr<Owner>> due;
    {
        std::lock_guard lock(lock_);
        // A setting replaced meanwhile may still fire: it only looks for what is due.
        if (setting == timerSetting_) {
            timerId_ = 0;
            wakeAt_ = Clock::time_point::max();
        }
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto& queue : queues_) {
            while (queue.head && queue.head->due_ <= now) {
                Entry& entry = *queue.head;
                Unlink(entry);
                // None when the owner is being destroyed: it waits for this lock to disarm.
                if (auto owner = entry.owner_.Keep()) due.push_back(std::move(owner));
            }
            if (queue.head) next = std::min(next, queue.head->due_);
        }
        if (next != Clock::time_point::max()) WakeAtOrBefore(next);
    }
    for (auto& owner : due) {
        try {
            ThreadPool::Shared().Post([owner] { owner->Expire(); });
        } catch (...) {
            // No thread to run it on; the pool has said so already to whoever posts next.
        }
    }
}

}  // namespace Platform::Runtime

#pragma once

#include "platform/runtime/TimeSpan.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Runtime {

// The pending cancel-afters of the process. A download arms one for each read of 8 KiB and
// disarms it a moment later, so arming and disarming must cost next to nothing: each is a link
// or an unlink under one lock, without allocation and without waking any thread.
//
// Sources armed with the same delay come due in the order they were armed (the clock only moves
// forward), so each delay keeps one queue in due order, and only the queues' heads can be due.
// One entry of the Timer, at the earliest head, stands for them all; it is moved earlier only
// when a new head comes due before it, and a head that was disarmed meanwhile just lets the timer
// find nothing due and wait for the next head. Each source that comes due is cancelled by a work
// item of its own on the pool, so a slow callback never delays the others.
class CancellationDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    // What an entry cancels: a CancellationState.
    class Owner {
    public:
        // A reference that keeps the owner alive; none once it is being destroyed.
        virtual std::shared_ptr<Owner> Keep() = 0;
        // Once due, on a pool thread.
        virtual void Expire() = 0;

    protected:
        ~Owner() = default;
    };

    // The place of one owner in the queues; the owner carries it. All fields are guarded by the
    // lock of the CancellationDeadlines that armed it.
    class Entry {
    public:
        explicit Entry(Owner& owner) : owner_(owner) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        friend class CancellationDeadlines;
        Owner& owner_;
        Entry* previous_ = nullptr;
        Entry* next_ = nullptr;
        int queue_ = -1;  // index in queues_; -1 while not armed
        Clock::time_point due_;
    };

    CancellationDeadlines(const CancellationDeadlines&) = delete;
    CancellationDeadlines& operator=(const CancellationDeadlines&) = delete;

    // The process's one, over Timer::Shared() and ThreadPool::Shared(); lives until the process
    // ends, as they do.
    static CancellationDeadlines& Shared();

    // Cancels the entry's owner once delay (zero or more, not Infinite) has passed, unless it is
    // disarmed first. The entry must not be armed.
    void Arm(Entry& entry, TimeSpan delay);
    // Nothing when the entry is not armed (any more).
    void Disarm(Entry& entry);

private:
    CancellationDeadlines() = default;

    struct Queue {
        int64_t delay = 0;  // ticks
        Entry* head = nullptr;
        Entry* tail = nullptr;
    };
    // Up to this many queues, a delay without one gets a new one; beyond, an empty one is reused.
    static constexpr std::size_t QueuesKept = 16;

    int QueueFor(int64_t delay);
    void Unlink(Entry& entry);
    // Moves the timer to `when` when that comes before the moment it is set for.
    void WakeAtOrBefore(Clock::time_point when);
    // The timer's callback for one setting: cancels what is due, sets the timer for the next head.
    void Fire(uint64_t setting);

    std::mutex lock_;
    std::vector<Queue> queues_;  // guarded by lock_
    // The timer's current setting: its id (0: none), its number, and the moment it fires.
    uint64_t timerId_ = 0;                                 // guarded by lock_
    uint64_t timerSetting_ = 0;                            // guarded by lock_
    Clock::time_point wakeAt_ = Clock::time_point::max();  // guarded by lock_
};

}  // namespace Platform::Runtime

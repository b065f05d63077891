#pragma once

#include "platform/runtime/TimeSpan.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace Platform::Runtime {

class ThreadPool;

// One thread that waits for due times and hands each callback to a thread pool, so a slow
// callback never delays the others. Arming and disarming are cheap: the thread is woken only
// when a new deadline comes before the one it already waits for (a limit that is re-armed on
// every read of a download wakes nobody).
class Timer {
public:
    explicit Timer(ThreadPool& pool);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // The process's timer, posting to ThreadPool::Shared(); lives until the process ends.
    static Timer& Shared();

    // Runs `callback` on the pool once `due` has passed. Returns an id for Unschedule (never 0).
    // A negative `due` (other than none) throws ArgumentOutOfRangeException; Infinite never fires.
    uint64_t Schedule(TimeSpan due, std::function<void()> callback);
    // True when the callback was still pending and now will not run.
    bool Unschedule(uint64_t id);

private:
    void Loop();

    using Clock = std::chrono::steady_clock;

    ThreadPool& pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Ordered by due time, then by id (ids grow, so equal due times keep scheduling order).
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> pending_;  // guarded by mutex_
    std::map<uint64_t, Clock::time_point> dueById_;                                     // guarded by mutex_
    uint64_t nextId_ = 1;                                                               // guarded by mutex_
    bool stopping_ = false;                                                             // guarded by mutex_
    // When the thread wakes by itself next: max while it waits with nothing pending, min while
    // it is awake (it looks at pending_ again before it sleeps). Guarded by mutex_.
    Clock::time_point wakeAt_ = Clock::time_point::min();
    std::thread thread_;
};

}  // namespace Platform::Runtime

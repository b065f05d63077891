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
// callback never delays the others.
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

    ThreadPool& pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Ordered by due time, then by id (ids grow, so equal due times keep scheduling order).
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, std::function<void()>> pending_;
    std::map<uint64_t, std::chrono::steady_clock::time_point> dueById_;
    uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace Platform::Runtime

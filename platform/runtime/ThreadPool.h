#pragma once

#include "platform/runtime/TimeSpan.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace Platform::Runtime {

// A pool of worker threads that never starves: when every worker is busy (blocked in a wait,
// say), posting work starts another one. Workers idle for longer than the idle time-out retire.
class ThreadPool {
public:
    static constexpr TimeSpan DefaultIdleTimeout = TimeSpan::FromSeconds(10);

    explicit ThreadPool(TimeSpan idleTimeout = DefaultIdleTimeout);
    // Runs what is queued, then waits for every worker to end.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The pool shared by the whole process (tasks, timers); lives until the process ends.
    static ThreadPool& Shared();

    // Runs `work` on a worker. An exception escaping it is swallowed.
    void Post(std::function<void()> work);

    // Workers alive / workers waiting for work (for diagnostics and tests).
    std::size_t ThreadCount() const;
    std::size_t IdleCount() const;

private:
    struct State;
    static void WorkerLoop(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace Platform::Runtime

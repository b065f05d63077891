#include "platform/runtime/ThreadPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Platform::Runtime {

// Shared with the workers, which are detached: the last of them to end frees it.
struct ThreadPool::State {
    explicit State(TimeSpan idle) : idleTimeout(idle) {}

    const TimeSpan idleTimeout;
    mutable std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable workerEnded;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

ThreadPool::ThreadPool(TimeSpan idleTimeout) : state_(std::make_shared<State>(idleTimeout)) {}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->workAvailable.notify_all();
    state_->workerEnded.wait(lock, [&] { return state_->threads == 0; });
}

ThreadPool& ThreadPool::Shared() {
    // Never destroyed: work may still be posted while static objects are torn down at exit.
    static ThreadPool* shared = new ThreadPool();
    return *shared;
}

void ThreadPool::Post(std::function<void()> work) {
    std::unique_lock lock(state_->mutex);
    state_->queue.push_back(std::move(work));
    // Idle workers already woken for earlier items are not free for this one.
    if (state_->idle >= state_->queue.size()) {
        state_->workAvailable.notify_one();
        return;
    }
    ++state_->threads;
    try {
        std::thread(WorkerLoop, state_).detach();
    } catch (...) {
        --state_->threads;
        // Out of threads: the item waits for a busy worker, unless there is none at all.
        if (state_->threads == 0) {
            state_->queue.pop_back();
            throw;
        }
    }
}

void ThreadPool::WorkerLoop(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->queue.empty()) {
            auto work = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            try {
                work();
            } catch (...) {
            }
            work = nullptr;  // what it captured is released outside the lock
            lock.lock();
            continue;
        }
        if (state->stopping) break;
        ++state->idle;
        bool woken = state->workAvailable.wait_for(lock, state->idleTimeout.ToChrono()) == std::cv_status::no_timeout;
        --state->idle;
        if (!woken && state->queue.empty() && !state->stopping) break;
    }
    --state->threads;
    state->workerEnded.notify_all();
}

std::size_t ThreadPool::ThreadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::size_t ThreadPool::IdleCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle;
}

}  // namespace Platform::Runtime

#include "platform/runtime/Timer.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/ThreadPool.h"

#include <vector>

namespace Platform::Runtime {

Timer::Timer(ThreadPool& pool) : pool_(pool), thread_([this] { Loop(); }) {}

Timer::~Timer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

Timer& Timer::Shared() {
    // Never destroyed, like the shared pool it posts to.
    static Timer* shared = new Timer(ThreadPool::Shared());
    return *shared;
}

uint64_t Timer::Schedule(TimeSpan due, std::function<void()> callback) {
    if (due < TimeSpan::Zero && due != TimeSpan::Infinite)
        throw ArgumentOutOfRangeException("The due time must be zero or more, or Infinite.", "due");
    std::lock_guard lock(mutex_);
    uint64_t id = nextId_++;
    if (due == TimeSpan::Infinite) return id;
    auto when = SteadyDeadline(due);
    pending_.emplace(std::make_pair(when, id), std::move(callback));
    dueById_.emplace(id, when);
    if (when < wakeAt_) {
        wakeAt_ = when;
        changed_.notify_one();
    }
    return id;
}

bool Timer::Unschedule(uint64_t id) {
    std::function<void()> callback;  // released after the lock
    std::lock_guard lock(mutex_);
    auto found = dueById_.find(id);
    if (found == dueById_.end()) return false;
    auto entry = pending_.find(std::make_pair(found->second, id));
    callback = std::move(entry->second);
    pending_.erase(entry);
    dueById_.erase(found);
    return true;
}

void Timer::Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto now = Clock::now();
        if (pending_.empty() || now < pending_.begin()->first.first) {
            // A disarmed deadline may still be the one slept for: waking then finds nothing
            // due and sleeps again, which costs less than waking at every disarm.
            wakeAt_ = pending_.empty() ? Clock::time_point::max() : pending_.begin()->first.first;
            if (wakeAt_ == Clock::time_point::max()) {
                changed_.wait(lock);
            } else {
                changed_.wait_until(lock, wakeAt_);
            }
            continue;
        }
        std::vector<std::function<void()>> due;
        while (!pending_.empty() && pending_.begin()->first.first <= now) {
            auto entry = pending_.begin();
            dueById_.erase(entry->first.second);
            due.push_back(std::move(entry->second));
            pending_.erase(entry);
        }
        wakeAt_ = Clock::time_point::min();
        lock.unlock();
        for (auto& callback : due) {
            try {
                pool_.Post(std::move(callback));
            } catch (...) {
                // No thread to run it on; the pool has said so already to whoever posts next.
            }
        }
        due.clear();
        lock.lock();
    }
}

}  // namespace Platform::Runtime

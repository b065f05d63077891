#include "platform/sentry/BackgroundWorker.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Platform::Sentry {

namespace {
using Clock = std::chrono::steady_clock;
// Kept back from the shutdown limit so the thread can be told to stop within it.
constexpr std::chrono::milliseconds MaxAbortReserve{100};
// How long a stopped thread is given to end before it is left to end on its own.
constexpr std::chrono::milliseconds MinFinishWait{20};

// Negative limits count as none; absurdly long ones are cut so the clock cannot overflow.
std::chrono::nanoseconds Bounded(std::chrono::nanoseconds timeout) {
    return std::clamp<std::chrono::nanoseconds>(timeout, std::chrono::nanoseconds::zero(), std::chrono::hours(24));
}
}  // namespace

// Shared with the thread, so that a thread left running after shutdown still has
// everything it touches.
struct BackgroundWorker::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Report> queue;
    std::size_t capacity = 0;
    bool accepting = true;
    bool stopping = false;
    bool busy = false;
    bool finished = false;
    uint64_t enqueued = 0;
    uint64_t handled = 0;
    SendFunction send;
    AbortFunction abort;
};

BackgroundWorker::BackgroundWorker(std::size_t capacity, SendFunction send, AbortFunction abort)
    : state_(std::make_shared<State>()) {
    state_->capacity = capacity;
    state_->send = std::move(send);
    state_->abort = std::move(abort);
    thread_ = std::thread([state = state_] { Run(state); });
}

BackgroundWorker::~BackgroundWorker() { Shutdown(std::chrono::nanoseconds::zero()); }

bool BackgroundWorker::Enqueue(Report report, bool force) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->accepting) return false;
        if (!force && state_->queue.size() >= state_->capacity) return false;
        state_->queue.push_back(std::move(report));
        ++state_->enqueued;
    }
    state_->changed.notify_all();
    return true;
}

bool BackgroundWorker::Flush(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(state_->mutex);
    uint64_t target = state_->enqueued;
    auto deadline = Clock::now() + Bounded(timeout);
    return state_->changed.wait_until(lock, deadline, [&] { return state_->handled >= target; });
}

void BackgroundWorker::Shutdown(std::chrono::nanoseconds timeout) {
    if (!thread_.joinable()) return;
    timeout = Bounded(timeout);
    auto deadline = Clock::now() + timeout;
    auto reserve = std::min<std::chrono::nanoseconds>(timeout / 4, MaxAbortReserve);
    {
        std::unique_lock lock(state_->mutex);
        state_->accepting = false;
        state_->changed.wait_until(lock, deadline - reserve,
                                   [&] { return (state_->queue.empty() && !state_->busy) || state_->finished; });
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (state_->abort) state_->abort();

    bool finished;
    {
        std::unique_lock lock(state_->mutex);
        auto finishBy = std::max<Clock::time_point>(deadline, Clock::now() + MinFinishWait);
        finished = state_->changed.wait_until(lock, finishBy, [&] { return state_->finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();  // it holds its own state and ends once the send in progress returns
    }
}

void BackgroundWorker::Run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (true) {
        state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        if (state->stopping) break;
        Report report = std::move(state->queue.front());
        state->queue.pop_front();
        state->busy = true;
        lock.unlock();
        try {
            state->send(std::move(report));
        } catch (...) {
        }
        lock.lock();
        state->busy = false;
        ++state->handled;
        state->changed.notify_all();
    }
    state->handled += state->queue.size();
    state->queue.clear();
    state->finished = true;
    state->changed.notify_all();
}

}  // namespace Platform::Sentry

#include "platform/foundation/NSOperationQueue.h"

#include "platform/foundation/MainThreadQueue.h"
#include "platform/foundation/SessionReaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Platform::Foundation {

// The state is held by shared_ptr and also captured by the worker thread. It therefore outlives
// the queue object when that object dies during one of its own operations.
struct NSOperationQueue::State {
    std::string name;  // const after construction
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> operations;  // guarded by mutex
    bool stopping = false;                         // guarded by mutex
};

NSOperationQueue::NSOperationQueue(std::string name) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    // The thread starts only after the name is set, which is why the name needs no lock.
    thread_ = std::thread([state = state_] { Run(state); });
}

// Setting stopping wakes the worker, which drains what is queued before returning, so the join
// waits for every pending operation.
NSOperationQueue::~NSOperationQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    // When the last reference goes inside an operation, this runs on the worker itself. Joining
    // itself would throw std::system_error, so the thread goes to SessionReaper instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
        SessionReaper::Adopt(std::move(thread_));
    } else {
        thread_.join();
    }
}

void NSOperationQueue::Run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> operation;
        {
            std::unique_lock lock(state->mutex);
            // Wakes on new work or on stop.
            state->changed.wait(lock, [&] { return state->stopping || !state->operations.empty(); });
            // The worker returns only when stopping and the deque is empty; while items remain, it
            // keeps running them even after stop.
            if (state->operations.empty()) return;
            // The operation is taken out under the lock but run outside it, so operations can
            // enqueue more without deadlock.
            operation = std::move(state->operations.front());
            state->operations.pop_front();
        }
        try {
            operation();
        } catch (...) {
            MainThreadQueue::ReportUncaught(std::current_exception(), "in an operation queue");
        }
        // The operation (and what it holds) goes here, before the next one starts.
        operation = nullptr;
    }
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    {
        std::lock_guard lock(state_->mutex);
        state_->operations.push_back(std::move(block));
    }
    // notify_one suffices because the single worker is the only waiter.
    state_->changed.notify_one();
}

const std::string& NSOperationQueue::name() const { return state_->name; }

bool NSOperationQueue::isCurrentQueue() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace Platform::Foundation

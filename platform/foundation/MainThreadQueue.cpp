/*
 * Keeps one process-wide queue of work for the main thread, guarded by a mutex, with an optional
 * wake handler called after each enqueue. Post queues work on its own; the Invoke forms queue it
 * with a Completion that the caller blocks on. RunPending, on the main thread, pops and runs items
 * one at a time, passing waited items through RunWaited so their state and error reach the caller.
 * The timed Invoke may mark a still-queued Completion withdrawn, which RunWaited then skips.
 */
#include "platform/foundation/MainThreadQueue.h"

#include "platform/foundation/NSThread.h"
#include "platform/runtime/Exception.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

namespace Platform::Foundation {

namespace {

// Hand-over between a waiting caller and the main thread.
struct Completion {
    // Moves from Queued to Running to Done, or from Queued to Withdrawn when a timed caller gives
    // up; both moves out of Queued happen under this mutex, so only one of them can win.
    enum class State { Queued, Running, Done, Withdrawn };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Queued;
    std::exception_ptr error;
};

struct Item {
    std::function<void()> work;
    std::shared_ptr<Completion> completion;  // null for posted work
};

struct QueueState {
    std::mutex mutex;
    std::deque<Item> items;
    std::function<void()> wake;
};

// Never destroyed: workers may still post while the process exits.
QueueState& State() {
    static auto* state = new QueueState();
    return *state;
}

void Enqueue(Item item) {
    auto& state = State();
    std::function<void()> wake;
    {
        std::lock_guard lock(state.mutex);
        state.items.push_back(std::move(item));
        wake = state.wake;
    }
    // Called after the lock is released, on a copy taken under it, so a handler that queues or
    // checks the queue does not deadlock, and a concurrent SetWakeHandler cannot swap it mid-call.
    if (wake) wake();
}

void RunWaited(Item& item) {
    auto& completion = *item.completion;
    {
        std::lock_guard lock(completion.mutex);
        // A withdrawn item is dropped here without running; RunPending still counts it as run.
        if (completion.state == Completion::State::Withdrawn) return;
        completion.state = Completion::State::Running;
    }
    std::exception_ptr error;
    try {
        item.work();
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(completion.mutex);
        completion.error = error;
        completion.state = Completion::State::Done;
    }
    // The waiter and the item each hold the Completion, so it outlives this notify whichever side
    // finishes first.
    completion.changed.notify_all();
}

std::shared_ptr<Completion> EnqueueWaited(std::function<void()> work) {
    auto completion = std::make_shared<Completion>();
    Enqueue(Item{std::move(work), completion});
    return completion;
}

}  // namespace

void MainThreadQueue::Post(std::function<void()> work) { Enqueue(Item{std::move(work), nullptr}); }

void MainThreadQueue::Invoke(std::function<void()> work) {
    if (NSThread::isMainThread()) {
        work();
        return;
    }
    auto completion = EnqueueWaited(std::move(work));
    std::unique_lock lock(completion->mutex);
    completion->changed.wait(lock, [&] { return completion->state == Completion::State::Done; });
    if (completion->error) std::rethrow_exception(completion->error);
}

bool MainThreadQueue::Invoke(std::function<void()> work, std::chrono::milliseconds timeout) {
    if (NSThread::isMainThread()) {
        work();
        return true;
    }
    auto completion = EnqueueWaited(std::move(work));
    std::unique_lock lock(completion->mutex);
    if (!completion->changed.wait_for(lock, timeout,
                                      [&] { return completion->state != Completion::State::Queued; })) {
        // wait_for returned false with the lock held and the state still Queued, so RunWaited will
        // see Withdrawn and skip the work.
        completion->state = Completion::State::Withdrawn;
        return false;
    }
    // Started: the work may use the caller's stack, so it is waited for to its end.
    completion->changed.wait(lock, [&] { return completion->state == Completion::State::Done; });
    if (completion->error) std::rethrow_exception(completion->error);
    return true;
}

std::size_t MainThreadQueue::RunPending() {
    if (!NSThread::isMainThread()) {
        throw Runtime::InvalidOperationException("MainThreadQueue::RunPending must be called on the main thread.");
    }
    auto& state = State();
    std::size_t count;
    {
        std::lock_guard lock(state.mutex);
        // The count is taken once; the lock is dropped while each item runs so that other threads
        // can keep queuing and the work itself can Post without deadlocking.
        count = state.items.size();
    }
    std::size_t ran = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Item item;
        {
            std::lock_guard lock(state.mutex);
            if (state.items.empty()) break;
            item = std::move(state.items.front());
            state.items.pop_front();
        }
        ++ran;
        if (item.completion) {
            RunWaited(item);
            continue;
        }
        try {
            item.work();
        } catch (...) {
            ReportUncaught(std::current_exception(), "in work posted to the main thread");
        }
    }
    return ran;
}

bool MainThreadQueue::HasPending() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return !state.items.empty();
}

void MainThreadQueue::SetWakeHandler(std::function<void()> wake) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.wake = std::move(wake);
}

void MainThreadQueue::ReportUncaught(const std::exception_ptr& error, const char* where) {
    std::string type = Runtime::Errors::TypeName(error);
    std::string message = Runtime::Errors::Message(error);
    std::fprintf(stderr, "Uncaught error %s: %s: %s\n", where, type.c_str(), message.c_str());
    std::fflush(stderr);
}

}  // namespace Platform::Foundation

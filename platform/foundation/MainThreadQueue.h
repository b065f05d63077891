#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>

namespace Platform::Foundation {

// The main thread's queue of work handed over by other threads.
//
// Queued work runs, in the order it was queued, whenever the main thread drains the queue:
// the application loop (Platform::AppKit::NSApplication::run) drains it while it waits for
// events. Nothing runs work behind the main thread's back: before the loop runs (or after it
// has returned) queued work waits. So a waiting call made from another thread before the
// loop starts does not deadlock and does not fail: it blocks until the loop runs the work.
// A call made on the main thread with waiting runs the work at once.
//
// Work posted without waiting that throws is reported on standard error and dropped, as the
// application loop reports uncaught errors and goes on. Work run with waiting hands its error
// to the waiting caller.
class MainThreadQueue {
public:
    MainThreadQueue() = delete;

    // Queues work and returns at once (also on the main thread: the work runs later).
    static void Post(std::function<void()> work);

    // Runs work on the main thread and returns when it has run; rethrows what it threw.
    // On the main thread it runs at once. Waits as long as the main thread takes to get to it.
    static void Invoke(std::function<void()> work);

    // Invoke with a limit: false when the main thread had not started the work within the
    // timeout; the work is then withdrawn and never runs. Work that has started is waited for.
    static bool Invoke(std::function<void()> work, std::chrono::milliseconds timeout);

    // Main thread only: runs the work queued before this call and returns how many items ran.
    // Work queued by that work runs at the next call. InvalidOperationException off the main thread.
    static std::size_t RunPending();

    static bool HasPending();

    // Called (on the queuing thread) after each item is queued, so that a loop waiting for
    // input can wake up and drain. Set by the application loop's backend.
    static void SetWakeHandler(std::function<void()> wake);

    // Writes "Uncaught error <where>: <type>: <message>" to standard error.
    static void ReportUncaught(const std::exception_ptr& error, const char* where);
};

}  // namespace Platform::Foundation

#pragma once

#include "platform/sentry/Report.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace Platform::Sentry {

// A bounded queue of reports and the one thread that sends them, so that capturing
// never waits for the network.
class BackgroundWorker {
public:
    using SendFunction = std::function<void(Report)>;
    using AbortFunction = std::function<void()>;

    // send runs on the worker thread for each report; abort may be called from any
    // thread to end a send in progress when shutting down.
    BackgroundWorker(std::size_t capacity, SendFunction send, AbortFunction abort);
    ~BackgroundWorker();  // Shutdown with no time for pending reports
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // False when the queue is full (force: take it all the same) or shut down.
    bool Enqueue(Report report, bool force = false);
    // Waits until every report queued before the call has been handled, or the limit
    // has passed; true in the first case.
    bool Flush(std::chrono::nanoseconds timeout);
    // Takes no more reports, gives the queue until the limit to drain, then ends the
    // send in progress and drops the rest. Returns within the limit (plus a few
    // milliseconds for the thread to notice).
    void Shutdown(std::chrono::nanoseconds timeout);

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace Platform::Sentry

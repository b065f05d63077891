#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Platform::Foundation {

// The network thread of one URL session: one libcurl multi handle, driven by curl_multi_poll,
// woken by curl_multi_wakeup when another thread posts a command. Commands and libcurl's
// callbacks all run on this thread, so the transfers need no locks of their own.
//
// Platform code only (the session and its transfers); nothing above platform/ sees libcurl.
class SessionLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Called with each finished easy handle (CURL*) and its result (CURLcode).
    using DoneHandler = std::function<void(void* easy, int result)>;
    // Called once per turn; answers when the loop must look again at the latest.
    using TickHandler = std::function<Clock::time_point(Clock::time_point now)>;

    SessionLoop(DoneHandler onDone, TickHandler onTick);
    // Stop, then the multi handle goes.
    ~SessionLoop();
    SessionLoop(const SessionLoop&) = delete;
    SessionLoop& operator=(const SessionLoop&) = delete;

    // Any thread. Runs the command on the loop's thread, in posting order; dropped once the
    // loop is stopping.
    void Post(std::function<void()> command);
    // Stops the thread (pending commands are dropped) and joins it; later posts are dropped.
    // Idempotent. Never call it on the loop's own thread.
    void Stop();
    bool IsLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Loop thread only.
    void* Multi() const { return multi_; }

private:
    void Run();

    void* multi_ = nullptr;  // CURLM*; used on the loop thread, curl_multi_wakeup from any
    DoneHandler onDone_;     // const
    TickHandler onTick_;     // const
    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;  // guarded by mutex_
    bool stopping_ = false;                       // guarded by mutex_
    std::thread thread_;
};

}  // namespace Platform::Foundation

/*
 * Runs one session's network thread. Other threads Post commands into a locked queue and wake the
 * multi handle. Each turn of Run takes the queue, runs its commands, drives libcurl, reports
 * finished transfers to onDone_, and polls until onTick_'s deadline or a wakeup. Stop closes the
 * queue and joins the thread before the destructor frees the multi handle.
 */
#include "platform/foundation/SessionLoop.h"

#include "platform/foundation/MainThreadQueue.h"

#include <curl/curl.h>

#include <algorithm>

namespace Platform::Foundation {

SessionLoop::SessionLoop(DoneHandler onDone, TickHandler onTick) : onDone_(std::move(onDone)), onTick_(std::move(onTick)) {
    static std::once_flag initialised;
    // libcurl's global set-up runs once per process, before any multi handle is made, however many
    // sessions are created.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLM* multi = curl_multi_init();
    // Several requests to one server share its HTTP/2 connection.
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    multi_ = multi;
    // Started last, once multi_ is set, since Run reads it at once.
    thread_ = std::thread([this] { Run(); });
}

SessionLoop::~SessionLoop() {
    Stop();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void SessionLoop::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes a poll that may wait up to a second, so the join does not wait out the timeout.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    if (thread_.joinable()) thread_.join();
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    // dropped is declared before the lock, so the commands it holds are destroyed after the lock
    // is released.
    dropped.swap(commands_);
}

void SessionLoop::Post(std::function<void()> command) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        commands_.push_back(std::move(command));
    }
    // The wakeup comes after the lock is released; commands posted while the loop runs wait for
    // the next turn.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void SessionLoop::Run() {
    auto* multi = static_cast<CURLM*>(multi_);
    for (;;) {
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Taken out whole and run without the lock, so a command may Post again without
            // deadlock.
            commands.swap(commands_);
        }
        for (auto& command : commands) {
            try {
                command();
            } catch (...) {
                // A throwing command is reported and the loop goes on with the next one.
                MainThreadQueue::ReportUncaught(std::current_exception(), "on a URL session's network thread");
            }
        }
        commands.clear();

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            // Only finished transfers are passed on; libcurl defines no other message kind to
            // skip.
            if (message->msg == CURLMSG_DONE) onDone_(message->easy_handle, message->data.result);
        }

        auto now = Clock::now();
        auto next = onTick_(now);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        // The wait is held between 0 and 1000 ms: a deadline 2.5 s away polls for 1000 ms, one
        // already past polls for 0.
        int timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
        curl_multi_poll(multi, nullptr, 0, timeout, nullptr);
    }
}

}  // namespace Platform::Foundation

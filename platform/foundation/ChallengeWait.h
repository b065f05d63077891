#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Platform::Foundation {

class NSURLCredential;

// The answer to a challenge that the network thread waits for inside a TLS handshake:
// filled by the delegate's completion handler (any thread), or ended by cancel().
struct ChallengeWait {
    struct Reply {
        long disposition = 0;  // NSURLSessionAuthChallengeDisposition
        std::shared_ptr<NSURLCredential> credential;
    };
    enum class Outcome { Answered, Cancelled, TimedOut };

    void Answer(long disposition, std::shared_ptr<NSURLCredential> credential) {
        {
            std::lock_guard lock(mutex);
            if (!answer && !cancelled) answer = Reply{disposition, std::move(credential)};
        }
        changed.notify_all();
    }
    void Cancel() {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
    }
    Outcome Wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline, [&] { return answer.has_value() || cancelled; }))
            return Outcome::TimedOut;
        return answer ? Outcome::Answered : Outcome::Cancelled;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Reply> answer;  // guarded by mutex
    bool cancelled = false;                       // guarded by mutex
};

}  // namespace Platform::Foundation

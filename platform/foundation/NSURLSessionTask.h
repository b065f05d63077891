#pragma once

#include "platform/foundation/NSObject.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Platform::Foundation {

class NSError;
class NSURLRequest;
class NSURLResponse;
class NSURLSession;
class SessionTaskHost;
class TaskTransfer;
struct ChallengeWait;

enum NSURLSessionTaskState : long {
    NSURLSessionTaskStateRunning = 0,
    NSURLSessionTaskStateSuspended = 1,
    NSURLSessionTaskStateCanceling = 2,
    NSURLSessionTaskStateCompleted = 3,
};

// One load of a session. Made suspended; resume starts it, cancel ends it with the cancelled
// error. Every member may be called from any thread.
class NSURLSessionTask : public NSObject {
public:
    unsigned long taskIdentifier() const { return identifier_; }
    // The session that made the task.
    const std::shared_ptr<NSURLSession>& session() const { return session_; }
    std::shared_ptr<NSURLRequest> originalRequest() const { return originalRequest_; }
    // The request of the current hop: after a followed redirect, the redirected request.
    std::shared_ptr<NSURLRequest> currentRequest() const;
    std::shared_ptr<NSURLResponse> response() const;
    // Set when the task has completed with an error.
    std::shared_ptr<NSError> error() const;
    NSURLSessionTaskState state() const;

    void resume();
    void cancel();

    // For the session; host is the session too, as its tasks see it.
    NSURLSessionTask(std::shared_ptr<NSURLSession> session, SessionTaskHost& host, unsigned long identifier,
                     std::shared_ptr<NSURLRequest> request, bool runnable);
    // A task let go before it ever ran counts as ended for its session's invalidation.
    ~NSURLSessionTask() override;

private:
    friend class NSURLSession;
    friend class TaskTransfer;

    void SetCurrentRequest(std::shared_ptr<NSURLRequest> request);
    void SetResponse(std::shared_ptr<NSURLResponse> response);
    void Complete(std::shared_ptr<NSError> error);
    // While the network thread waits for a challenge answer inside a TLS handshake, cancel()
    // must reach the wait directly.
    void SetBlockingWait(std::shared_ptr<ChallengeWait> wait);
    // An error escaped a delegate method for this task (delegate queue): later calls for the
    // task are skipped and it completes with this error.
    void SetDelegateFailure(std::shared_ptr<NSError> error);
    std::shared_ptr<NSError> DelegateFailure() const;

    const std::shared_ptr<NSURLSession> session_;
    SessionTaskHost& host_;  // the session, kept by session_
    const unsigned long identifier_;
    const std::shared_ptr<NSURLRequest> originalRequest_;
    const bool runnable_;  // false for a task made by an invalidated session
    mutable std::mutex mutex_;
    std::shared_ptr<NSURLRequest> currentRequest_;  // guarded by mutex_
    std::shared_ptr<NSURLResponse> response_;       // guarded by mutex_
    std::shared_ptr<NSError> error_;                // guarded by mutex_
    NSURLSessionTaskState state_ = NSURLSessionTaskStateSuspended;  // guarded by mutex_
    bool started_ = false;                          // guarded by mutex_
    std::shared_ptr<ChallengeWait> blockingWait_;   // guarded by mutex_
    std::shared_ptr<NSError> delegateFailure_;      // guarded by mutex_
};

}  // namespace Platform::Foundation

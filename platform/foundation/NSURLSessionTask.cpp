/*
 * Holds one task's state between the calling threads and its session. resume and cancel move the
 * state under mutex_ and then call the host outside the lock. The session's transfer code feeds
 * back the current request, the response, the completion and any delegate failure through the
 * private setters. started_ makes sure the host hears of each runnable task only one way: started,
 * completed here by cancel, or dropped in the destructor.
 */
#include "platform/foundation/NSURLSessionTask.h"

#include "platform/foundation/ChallengeWait.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/SessionTaskHost.h"
#include "platform/foundation/NSURL.h"

namespace Platform::Foundation {

// currentRequest_ is declared after originalRequest_, so it is set from the already-moved request,
// not from the empty argument.
NSURLSessionTask::NSURLSessionTask(std::shared_ptr<NSURLSession> session, SessionTaskHost& host,
                                   unsigned long identifier, std::shared_ptr<NSURLRequest> request, bool runnable)
    : session_(std::move(session)),
      host_(host),
      identifier_(identifier),
      originalRequest_(std::move(request)),
      runnable_(runnable),
      currentRequest_(originalRequest_) {}

NSURLSessionTask::~NSURLSessionTask() {
    // cancel() sets started_ even for a task it completes itself, so only a task never resumed nor
    // cancelled is reported dropped.
    if (runnable_ && !started_) host_.TaskDropped();
}

std::shared_ptr<NSURLRequest> NSURLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    return currentRequest_;
}

std::shared_ptr<NSURLResponse> NSURLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::shared_ptr<NSError> NSURLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

NSURLSessionTaskState NSURLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void NSURLSessionTask::resume() {
    if (!runnable_) return;
    {
        std::lock_guard lock(mutex_);
        // Only the first resume of a suspended task starts it; after cancel, or a second resume,
        // this returns without touching the host.
        if (started_ || state_ != NSURLSessionTaskStateSuspended) return;
        started_ = true;
        state_ = NSURLSessionTaskStateRunning;
    }
    // Called outside the lock, so the host may call back into this task's locked members without
    // deadlock.
    host_.StartTask(std::static_pointer_cast<NSURLSessionTask>(shared_from_this()));
}

void NSURLSessionTask::cancel() {
    if (!runnable_) return;
    bool started = false;
    std::shared_ptr<ChallengeWait> wait;
    {
        std::lock_guard lock(mutex_);
        // Cancelling twice, or after completion, does nothing, so the host hears one cancel at
        // most.
        if (state_ == NSURLSessionTaskStateCanceling || state_ == NSURLSessionTaskStateCompleted) return;
        state_ = NSURLSessionTaskStateCanceling;
        started = started_;
        started_ = true;  // a later resume does nothing
        wait = blockingWait_;
    }
    // A network thread held in a challenge wait is released here, outside the lock; a wait set
    // later is cancelled by SetBlockingWait.
    if (wait) wait->Cancel();
    if (started) {
        host_.CancelTask(identifier_);
        return;
    }
    // Never started: it completes here, through the delegate queue like any other.
    std::string url = originalRequest_ && originalRequest_->URL() ? originalRequest_->URL()->absoluteString() : "";
    auto error = NSURLError::ErrorWithCode(NSURLErrorCancelled, url);
    Complete(error);
    host_.DeliverCompletion(std::static_pointer_cast<NSURLSessionTask>(shared_from_this()), error);
}

void NSURLSessionTask::SetCurrentRequest(std::shared_ptr<NSURLRequest> request) {
    std::lock_guard lock(mutex_);
    currentRequest_ = std::move(request);
}

void NSURLSessionTask::SetResponse(std::shared_ptr<NSURLResponse> response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
}

// Dropping the wait here keeps a later cancel from reaching a wait that belongs to a finished
// handshake.
void NSURLSessionTask::Complete(std::shared_ptr<NSError> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
    state_ = NSURLSessionTaskStateCompleted;
    blockingWait_.reset();
}

void NSURLSessionTask::SetDelegateFailure(std::shared_ptr<NSError> error) {
    std::lock_guard lock(mutex_);
    // Only the first failure is kept; later ones for the same task are ignored.
    if (!delegateFailure_) delegateFailure_ = std::move(error);
}

std::shared_ptr<NSError> NSURLSessionTask::DelegateFailure() const {
    std::lock_guard lock(mutex_);
    return delegateFailure_;
}

void NSURLSessionTask::SetBlockingWait(std::shared_ptr<ChallengeWait> wait) {
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        blockingWait_ = wait;
        // When cancel ran before the wait was registered, it found no wait, so the wait is
        // cancelled here instead of blocking.
        cancelled = state_ == NSURLSessionTaskStateCanceling;
    }
    if (wait && cancelled) wait->Cancel();
}

}  // namespace Platform::Foundation

/*
 * Implements a data delegate that records every callback under one mutex, fills a per-task
 * outcome, and wakes waiters through one condition variable. Each callback takes a Guard for its
 * session to spot overlapping calls, stores what it received in the task's outcome, records the
 * call, then answers through a scripted hook or the default. Completion and invalidation set the
 * flags that WaitFor and WaitForInvalidation wait on; Load and Get wrap a whole request for tests.
 */
#include "tests/platform/foundation/RecordingDelegate.h"

#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSURL.h"

#include <algorithm>
#include <stdexcept>

namespace Platform::Foundation::Testing {

// Calls of one session never overlap; two sessions that share the delegate may call it at once.
struct RecordingDelegate::Guard {
    Guard(RecordingDelegate& d, const std::shared_ptr<NSURLSession>& s) : delegate(d), session(s.get()) {
        std::lock_guard lock(delegate.mutex_);
        // The post-increment compares the old count, so the first call of a session sees 0 and a
        // second call of the same session that starts before the first ends is flagged.
        if (delegate.inside_[session]++ != 0) delegate.violations_ += "overlapping calls; ";
    }
    ~Guard() {
        std::lock_guard lock(delegate.mutex_);
        --delegate.inside_[session];
    }
    RecordingDelegate& delegate;
    const NSURLSession* session;
};

// After what the call brings is in the outcome, so that a waiter who sees the call sees it too.
void RecordingDelegate::Record(const std::string& kind, unsigned long task) {
    {
        std::lock_guard lock(mutex_);
        // operator[] inserts false for a task not seen before. The invalid call carries task 0 and
        // is exempt. A second complete for a task is flagged, because the first sets completed_
        // only after its own Record.
        if (completed_[task] && kind != "invalid")
            violations_ += kind + " after completion of task " + std::to_string(task) + "; ";
        calls_.push_back({kind, task, std::this_thread::get_id()});
    }
    // Notifying after the lock is released lets woken waiters take it at once.
    changed_.notify_all();
}

void RecordingDelegate::didReceiveResponse(const std::shared_ptr<NSURLSession>& session,
                                           const std::shared_ptr<NSURLSessionDataTask>& task,
                                           const std::shared_ptr<NSURLResponse>& response,
                                           NSURLSessionResponseCompletion completion) {
    Guard guard(*this, session);
    {
        std::lock_guard lock(mutex_);
        // The cast leaves Response null for a response that is not HTTP.
        outcomes_[task->taskIdentifier()].Response = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    }
    Record("response", task->taskIdentifier());
    // A scripted hook takes over the answer and must call completion itself; otherwise the
    // response is allowed.
    if (OnResponse) return OnResponse(response, completion);
    completion(NSURLSessionResponseAllow);
}

void RecordingDelegate::didReceiveData(const std::shared_ptr<NSURLSession>& session,
                                       const std::shared_ptr<NSURLSessionDataTask>& task,
                                       const std::shared_ptr<NSData>& data) {
    Guard guard(*this, session);
    {
        std::lock_guard lock(mutex_);
        outcomes_[task->taskIdentifier()].Body.append(data->view());
    }
    Record("data", task->taskIdentifier());
    if (OnData) OnData(task->taskIdentifier(), data);
}

void RecordingDelegate::willPerformHTTPRedirection(const std::shared_ptr<NSURLSession>& session,
                                                   const std::shared_ptr<NSURLSessionTask>& task,
                                                   const std::shared_ptr<NSHTTPURLResponse>&,
                                                   const std::shared_ptr<NSURLRequest>& request,
                                                   NSURLSessionRedirectCompletion completion) {
    Guard guard(*this, session);
    {
        std::lock_guard lock(mutex_);
        outcomes_[task->taskIdentifier()].Redirects.push_back(request);
    }
    Record("redirect", task->taskIdentifier());
    if (OnRedirect) return OnRedirect(request, completion);
    // By default the redirect is followed: the proposed request is handed back unchanged.
    completion(request);
}

void RecordingDelegate::didReceiveChallenge(const std::shared_ptr<NSURLSession>& session,
                                            const std::shared_ptr<NSURLSessionTask>& task,
                                            const std::shared_ptr<NSURLAuthenticationChallenge>& challenge,
                                            NSURLSessionChallengeCompletion completion) {
    Guard guard(*this, session);
    {
        std::lock_guard lock(mutex_);
        outcomes_[task->taskIdentifier()].Challenges.push_back(challenge);
    }
    Record("challenge", task->taskIdentifier());
    if (OnChallenge) return OnChallenge(challenge, completion);
    completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
}

void RecordingDelegate::willCacheResponse(const std::shared_ptr<NSURLSession>& session,
                                          const std::shared_ptr<NSURLSessionDataTask>& task,
                                          const std::shared_ptr<NSCachedURLResponse>& proposed,
                                          NSURLSessionCacheCompletion completion) {
    Guard guard(*this, session);
    Record("cache", task->taskIdentifier());
    if (OnCache) return OnCache(proposed, completion);
    completion(proposed);
}

void RecordingDelegate::didCompleteWithError(const std::shared_ptr<NSURLSession>& session,
                                             const std::shared_ptr<NSURLSessionTask>& task,
                                             const std::shared_ptr<NSError>& error) {
    Guard guard(*this, session);
    // Recording before completed_ is set keeps this first completion from being flagged as a call
    // after completion, while WaitFor still wakes only once Error is stored, both being set under
    // one lock.
    Record("complete", task->taskIdentifier());
    {
        std::lock_guard lock(mutex_);
        outcomes_[task->taskIdentifier()].Error = error;
        completed_[task->taskIdentifier()] = true;
    }
    changed_.notify_all();
}

void RecordingDelegate::didBecomeInvalidWithError(const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSError>&) {
    Guard guard(*this, session);
    Record("invalid", 0);
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }
    changed_.notify_all();
}

bool RecordingDelegate::WaitFor(unsigned long task, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before any wait, so a task already completed returns
    // true at once; completed_[task] inserts false for unknown tasks.
    return changed_.wait_for(lock, limit, [&] { return completed_[task]; });
}

bool RecordingDelegate::WaitForInvalidation(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return invalidated_; });
}

bool RecordingDelegate::WaitForCall(unsigned long task, const std::string& kind, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        // Scans the whole call list on each wake-up, so a call made before the wait began also
        // counts.
        return std::any_of(calls_.begin(), calls_.end(), [&](const Call& call) { return call.Task == task && call.Kind == kind; });
    });
}

RecordingDelegate::Outcome RecordingDelegate::OutcomeOf(unsigned long task) {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller may read it while callbacks keep changing the map; an unknown
    // task yields an empty outcome, which is also inserted.
    return outcomes_[task];
}

std::vector<RecordingDelegate::Call> RecordingDelegate::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::string RecordingDelegate::Violations() {
    std::lock_guard lock(mutex_);
    return violations_;
}

RecordingDelegate::Outcome Load(const std::shared_ptr<NSURLSession>& session, RecordingDelegate& delegate,
                                const std::shared_ptr<NSURLRequest>& request) {
    auto task = session->dataTaskWithRequest(request);
    task->resume();
    // Uses WaitFor's 20 second default, and throws instead of returning a partial outcome.
    if (!delegate.WaitFor(task->taskIdentifier())) throw std::runtime_error("the task did not complete in time");
    return delegate.OutcomeOf(task->taskIdentifier());
}

std::shared_ptr<NSURLRequest> Get(const std::string& url) {
    auto parsed = NSURL::URLWithString(url);
    // URLWithString gives nullptr for malformed text, which becomes an exception naming the text.
    if (!parsed) throw std::runtime_error("not a URL: " + url);
    return NSMutableURLRequest::requestWithURL(parsed);
}

}  // namespace Platform::Foundation::Testing

/*
 * Runs data tasks with a network thread (SessionLoop) and a delegate queue. Tasks call StartTask,
 * CancelTask and PostToLoop, which post work to the loop; only that thread creates, drives and
 * erases the TaskTransfers in transfers_. The loop calls Done when curl finishes a handle and Tick
 * to flush data and check timeouts. Every delegate call goes through Deliver or DeliverCompletion
 * onto the queue. mutex_ guards the delegate and the counters: openTasks_ counts runnable tasks
 * until their completion is delivered, and invalidation is reported once when it reaches zero
 * after invalidateAndCancel.
 */
#include "platform/foundation/NSURLSession.h"

#include "platform/foundation/HeaderFieldRules.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/foundation/NSURLSessionTaskDelegate.h"
#include "platform/foundation/SessionLoop.h"
#include "platform/foundation/SessionReaper.h"
#include "platform/foundation/TaskTransfer.h"
#include "platform/runtime/Exception.h"

#include <curl/curl.h>

namespace Platform::Foundation {

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfiguration(
    const std::shared_ptr<NSURLSessionConfiguration>& configuration, std::shared_ptr<NSURLSessionDelegate> delegate,
    std::shared_ptr<NSOperationQueue> queue) {
    // A null configuration throws; a null delegate is allowed.
    if (!configuration) throw Runtime::MissingArgumentException("configuration");
    if (!queue) queue = std::make_shared<NSOperationQueue>("NSURLSession delegate queue");
    SessionReaper::Prepare();
    // The session keeps its own copy of the configuration, and the custom deleter hands
    // destruction to SessionReaper. The deleter also says whether the last reference went on one
    // of the session's own threads, where the destructor must not run.
    return std::shared_ptr<NSURLSession>(
        new NSURLSession(configuration->copy(), std::move(delegate), std::move(queue)),
        [](NSURLSession* session) { SessionReaper::Delete(session, session->IsOwnThread()); });
}

NSURLSession::NSURLSession(std::shared_ptr<NSURLSessionConfiguration> configuration,
                           std::shared_ptr<NSURLSessionDelegate> delegate, std::shared_ptr<NSOperationQueue> queue)
    : configuration_(std::move(configuration)),
      queue_(std::move(queue)),
      runLoop_(std::make_shared<NSRunLoop>()),
      delegate_(std::move(delegate)) {
    // The loop is made in the body, after the other members exist, because its callbacks reach
    // into this session. Done handles a finished curl handle, and Tick returns when the loop
    // should wake next.
    loop_ = std::make_shared<SessionLoop>([this](void* easy, int result) { Done(easy, result); },
                                          [this](SessionLoop::Clock::time_point now) { return Tick(now); });
}

NSURLSession::~NSURLSession() {
    // Never on the session's own threads (SessionReaper::Delete sees to it). The network thread
    // first: nothing runs on it once the members below start to go.
    loop_->Stop();
    // Runs only after Stop, so no loop callback can touch the transfers while they are destroyed.
    transfers_.clear();
}

std::shared_ptr<NSURLSessionConfiguration> NSURLSession::configuration() const { return configuration_->copy(); }

std::shared_ptr<NSURLSessionDelegate> NSURLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskWithRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (!request) throw Runtime::MissingArgumentException("request");
    HeaderFieldRules::CheckRequestFields(*request);
    // The strong reference is taken before the lock, so the task can hold its session.
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    std::lock_guard lock(mutex_);
    // A task made after invalidation is still returned, but it is built unable to run and is
    // neither counted nor tracked.
    bool runnable = !invalidated_;
    std::shared_ptr<NSURLRequest> copy = NSMutableURLRequest::requestWithRequest(*request);
    // Identifiers start at 1 and rise under the lock, so each task of a session gets a distinct
    // one.
    auto task = std::make_shared<NSURLSessionDataTask>(self, *this, nextIdentifier_++, std::move(copy), runnable);
    if (runnable) {
        // Each counted task must later be balanced by TaskCompleted, through DeliverCompletion or
        // TaskDropped; otherwise invalidation never finishes.
        ++openTasks_;
        // Weak entries of tasks that are gone are pruned on each add, so the list does not grow
        // with every task ever made.
        std::erase_if(tasks_, [](const auto& t) { return t.expired(); });
        tasks_.push_back(task);
    }
    return task;
}

void NSURLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<NSURLSessionTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        // A second call does nothing.
        if (invalidated_) return;
        invalidated_ = true;
        // Live tasks are gathered and the list cleared under the lock, and cancel is called only
        // after the lock is released, so the session's mutex is not held while task code runs.
        for (const auto& weak : tasks_)
            if (auto task = weak.lock()) tasks.push_back(task);
        tasks_.clear();
    }
    // Paired with the InvalidationFinished call that FinishInvalidationIfDone makes once the
    // delegate has been released.
    SessionReaper::InvalidationBegan();
    for (const auto& task : tasks) task->cancel();
    // With no open tasks, invalidation finishes here at once; otherwise the last TaskCompleted
    // finishes it.
    FinishInvalidationIfDone();
}

void NSURLSession::FinishInvalidationIfDone() {
    {
        std::lock_guard lock(mutex_);
        // Reports only after invalidation, with no open tasks, and only once, even when several
        // completions race to this point.
        if (!invalidated_ || openTasks_ > 0 || invalidationReported_) return;
        invalidationReported_ = true;
    }
    // The block holds the session, so it stays alive until the delegate has been told and
    // released.
    auto self = std::static_pointer_cast<NSURLSession>(shared_from_this());
    queue_->addOperationWithBlock([self] {
        {
            auto delegate = self->delegate();
            try {
                if (delegate) delegate->didBecomeInvalidWithError(self, nullptr);
            } catch (...) {
                MainThreadQueue::ReportUncaught(std::current_exception(), "in a URL session delegate");
            }
            // No call after this one: the delegate is let go on its own queue, here.
            std::lock_guard lock(self->mutex_);
            self->delegate_.reset();
        }
        // Only once the delegate is gone: exit may go on from here.
        SessionReaper::InvalidationFinished();
    });
}

void NSURLSession::StartTask(std::shared_ptr<NSURLSessionTask> task) {
    // The task moves into the closure; the transfer is created on the network thread, the only
    // thread that touches transfers_.
    loop_->Post([this, task = std::move(task)]() mutable {
        unsigned long identifier = task->taskIdentifier();
        auto transfer = std::make_unique<TaskTransfer>(*this, std::move(task));
        TaskTransfer* started = transfer.get();
        // The transfer is stored before Start runs, so a lookup by this identifier that Start sets
        // off already finds it.
        transfers_[identifier] = std::move(transfer);
        started->Start();
    });
}

void NSURLSession::CancelTask(unsigned long identifier) {
    loop_->Post([this, identifier] {
        // Transfer answers null for an unknown or finished transfer, so cancelling one that has
        // ended does nothing here.
        if (auto* transfer = Transfer(identifier)) transfer->Cancel();
    });
}

void NSURLSession::PostToLoop(std::function<void(SessionTaskHost&)> work) {
    loop_->Post([this, work = std::move(work)] { work(*this); });
}

TaskTransfer* NSURLSession::Transfer(unsigned long identifier) {
    auto found = transfers_.find(identifier);
    // Finished transfers stay in the map until Tick erases them, but they are hidden from lookups
    // at once.
    if (found == transfers_.end() || found->second->IsFinished()) return nullptr;
    return found->second.get();
}

void* NSURLSession::Multi() const { return loop_->Multi(); }

void NSURLSession::Deliver(const std::shared_ptr<NSURLSessionTask>& task,
                           std::function<void(const std::shared_ptr<NSURLSessionDelegate>&)> fn) {
    // The block reaches the session through the task, not through this.
    queue_->addOperationWithBlock([task, fn = std::move(fn)] {
        NSURLSession& session = *task->session();
        auto delegate = session.delegate();
        // Skipped when there is no delegate (none was given, or it was released after
        // invalidation) or when an earlier delegate call of this task has already failed.
        if (!delegate || task->DelegateFailure()) return;
        try {
            fn(delegate);
        } catch (...) {
            auto error = std::current_exception();
            MainThreadQueue::ReportUncaught(error, "in a URL session delegate");
            auto request = task->currentRequest();
            // The failing URL is the current request's URL, or empty when there is no request or
            // URL.
            auto failure = NSURLError::ErrorFromException(error, request && request->URL() ? request->URL()->absoluteString() : "");
            // The task ends with this error even when its transfer is already over.
            task->SetDelegateFailure(failure);
            unsigned long identifier = task->taskIdentifier();
            // The transfer is failed on the network thread, and only if it is still running there.
            session.PostToLoop([identifier, failure](SessionTaskHost& s) {
                if (auto* transfer = s.Transfer(identifier)) transfer->Fail(failure);
            });
        }
    });
}

void NSURLSession::DeliverCompletion(std::shared_ptr<NSURLSessionTask> task, std::shared_ptr<NSError> error) {
    queue_->addOperationWithBlock([task = std::move(task), error = std::move(error)]() mutable {
        NSURLSession& session = *task->session();
        // When a delegate call failed and the transfer ended with some other error, the completion
        // reports the delegate's failure instead, and the task is completed with it.
        if (auto failure = task->DelegateFailure(); failure && failure != error) {
            error = failure;
            task->Complete(failure);
        }
        if (auto delegate = session.delegate()) {
            try {
                // Only a delegate that is an NSURLSessionTaskDelegate is told of completion.
                if (auto* d = dynamic_cast<NSURLSessionTaskDelegate*>(delegate.get()))
                    d->didCompleteWithError(task->session(), task, error);
            } catch (...) {
                MainThreadQueue::ReportUncaught(std::current_exception(), "in a URL session delegate");
            }
        }
        // Runs even with no delegate, or after the delegate threw, so openTasks_ always goes down
        // once per completion.
        session.TaskCompleted();
    });
}

// A task dropped without completing still counts as done, so invalidation is not held up by it.
void NSURLSession::TaskDropped() { TaskCompleted(); }

std::weak_ptr<SessionTaskHost> NSURLSession::WeakHost() {
    return std::static_pointer_cast<NSURLSession>(shared_from_this());
}

// Used by the deleter to pick where the destructor may run.
bool NSURLSession::IsOwnThread() const { return queue_->isCurrentQueue() || loop_->IsLoopThread(); }

void NSURLSession::TaskCompleted() {
    {
        std::lock_guard lock(mutex_);
        // The count drops first; FinishInvalidationIfDone then sees the new value.
        --openTasks_;
    }
    FinishInvalidationIfDone();
}

void NSURLSession::Done(void* easy, int result) {
    void* transfer = nullptr;
    // The TaskTransfer is read back from the easy handle's private pointer; a handle with none is
    // ignored.
    curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_PRIVATE, &transfer);
    if (transfer) static_cast<TaskTransfer*>(transfer)->OnDone(result);
}

std::chrono::steady_clock::time_point NSURLSession::Tick(std::chrono::steady_clock::time_point now) {
    // The loop wakes at least once a second, even with nothing due sooner.
    auto next = now + std::chrono::seconds(1);
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (!it->second->IsFinished()) {
            it->second->FlushData();
            // The earliest deadline wins: if a transfer's timeout falls due 200 ms from now, the
            // loop wakes then rather than after a second.
            next = std::min(next, it->second->CheckTimeouts(now));
        }
        // Checked again after the flush and the timeout check, since either can finish the
        // transfer; finished transfers are destroyed here, on the network thread.
        if (it->second->IsFinished()) {
            it = transfers_.erase(it);
        } else {
            ++it;
        }
    }
    return next;
}

}  // namespace Platform::Foundation

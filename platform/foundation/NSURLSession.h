#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/SessionTaskHost.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Foundation {

class NSError;
class NSOperationQueue;
class NSRunLoop;
class NSURLRequest;
class NSURLSessionConfiguration;
class NSURLSessionDataTask;
class NSURLSessionDelegate;
class NSURLSessionTask;
class SessionLoop;
class TaskTransfer;

// A set of tasks that share a configuration, a delegate, connections and a network thread.
//
// Every delegate call of a session runs on its delegate queue, one at a time, in order:
// response, data..., completion for each task, redirects and challenges where they fall.
// Connections are reused within a session, never across sessions; HTTP/2 where TLS offers
// it. A session lives while its user or one of its tasks holds it; it keeps its delegate
// until invalidateAndCancel has run its course (or until it goes). Its last reference may go on
// any thread, its own included (see SessionReaper).
class NSURLSession : public NSObject, public SessionTaskHost {
public:
    // queue: none makes a serial queue of the session's own.
    static std::shared_ptr<NSURLSession> sessionWithConfiguration(
        const std::shared_ptr<NSURLSessionConfiguration>& configuration,
        std::shared_ptr<NSURLSessionDelegate> delegate = nullptr, std::shared_ptr<NSOperationQueue> queue = nullptr);

    ~NSURLSession() override;

    // A fresh copy on every call: changing it never changes the session.
    std::shared_ptr<NSURLSessionConfiguration> configuration() const;
    std::shared_ptr<NSURLSessionDelegate> delegate() const;
    const std::shared_ptr<NSOperationQueue>& delegateQueue() const { return queue_; }

    // A suspended task. After invalidation: a task that never runs. A request with a header field
    // that could not be sent as it is (HeaderFieldRules::CheckRequestFields) makes no task: an
    // ArgumentException naming the field.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(const std::shared_ptr<NSURLRequest>& request);

    // Cancels every task; when the last has told its delegate it completed, tells the
    // delegate didBecomeInvalidWithError (none) and releases it. Later tasks never run.
    void invalidateAndCancel();

    // Made by sessionWithConfiguration.
    NSURLSession(std::shared_ptr<NSURLSessionConfiguration> configuration,
                 std::shared_ptr<NSURLSessionDelegate> delegate, std::shared_ptr<NSOperationQueue> queue);

    // For the session's tasks and transfers.
    void StartTask(std::shared_ptr<NSURLSessionTask> task) override;
    void TaskDropped() override;
    void CancelTask(unsigned long identifier) override;
    // True on the session's network thread or its delegate queue's thread.
    bool IsOwnThread() const;
    void Deliver(const std::shared_ptr<NSURLSessionTask>& task,
                 std::function<void(const std::shared_ptr<NSURLSessionDelegate>&)> fn) override;
    void DeliverCompletion(std::shared_ptr<NSURLSessionTask> task, std::shared_ptr<NSError> error) override;
    void PostToLoop(std::function<void(SessionTaskHost&)> work) override;
    std::weak_ptr<SessionTaskHost> WeakHost() override;
    TaskTransfer* Transfer(unsigned long identifier) override;
    void* Multi() const override;
    const std::shared_ptr<NSURLSessionConfiguration>& Configuration() const override { return configuration_; }
    const std::shared_ptr<NSRunLoop>& StreamRunLoop() const override { return runLoop_; }

private:
    // A task told its delegate that it completed (delegate queue).
    void TaskCompleted();
    std::chrono::steady_clock::time_point Tick(std::chrono::steady_clock::time_point now);
    void Done(void* easy, int result);
    void FinishInvalidationIfDone();

    const std::shared_ptr<NSURLSessionConfiguration> configuration_;
    const std::shared_ptr<NSOperationQueue> queue_;
    const std::shared_ptr<NSRunLoop> runLoop_;
    mutable std::mutex mutex_;
    std::shared_ptr<NSURLSessionDelegate> delegate_;  // guarded by mutex_; released after invalidation
    bool invalidated_ = false;                         // guarded by mutex_
    bool invalidationReported_ = false;                // guarded by mutex_
    unsigned long nextIdentifier_ = 1;                 // guarded by mutex_
    long openTasks_ = 0;                               // guarded by mutex_: made and not yet completed
    std::vector<std::weak_ptr<NSURLSessionTask>> tasks_;  // guarded by mutex_
    std::map<unsigned long, std::unique_ptr<TaskTransfer>> transfers_;  // network thread only
    std::shared_ptr<SessionLoop> loop_;  // last: its thread runs while the rest exists
};

}  // namespace Platform::Foundation

#pragma once

#include <functional>
#include <memory>

namespace Platform::Foundation {

class NSError;
class NSRunLoop;
class NSURLSessionConfiguration;
class NSURLSessionDelegate;
class NSURLSessionTask;
class TaskTransfer;

// The session as its tasks and their transfers see it: what they ask of the session that made
// them. NSURLSession is the one implementation; tasks and transfers reach it through this, so
// that they sit below the session, which makes them.
class SessionTaskHost {
public:
    virtual ~SessionTaskHost() = default;

    virtual void StartTask(std::shared_ptr<NSURLSessionTask> task) = 0;
    // A task that was let go without ever having run.
    virtual void TaskDropped() = 0;
    virtual void CancelTask(unsigned long identifier) = 0;
    // Runs fn(delegate) on the delegate queue for the task (not at all once the delegate is
    // released); an error escaping it ends the task with an error and the queue goes on.
    virtual void Deliver(const std::shared_ptr<NSURLSessionTask>& task,
                         std::function<void(const std::shared_ptr<NSURLSessionDelegate>&)> fn) = 0;
    // The task's last call: didCompleteWithError on the delegate queue.
    virtual void DeliverCompletion(std::shared_ptr<NSURLSessionTask> task, std::shared_ptr<NSError> error) = 0;
    // Runs work on the network thread while the session lives (any thread); dropped after.
    virtual void PostToLoop(std::function<void(SessionTaskHost&)> work) = 0;
    // The session without keeping it: for work that may come after it has gone.
    virtual std::weak_ptr<SessionTaskHost> WeakHost() = 0;
    // Network thread: the transfer of a task, or nullptr when it has finished.
    virtual TaskTransfer* Transfer(unsigned long identifier) = 0;
    // The libcurl multi handle the transfers run in.
    virtual void* Multi() const = 0;
    virtual const std::shared_ptr<NSURLSessionConfiguration>& Configuration() const = 0;
    // The run loop that body streams are scheduled in.
    virtual const std::shared_ptr<NSRunLoop>& StreamRunLoop() const = 0;
};

}  // namespace Platform::Foundation

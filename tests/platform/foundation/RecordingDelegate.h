#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURLAuthenticationChallenge.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/foundation/NSURLSessionDataTask.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Foundation::Testing {

// A delegate that records every call (kind, task, thread) and answers as the test scripts
// it; by default as the platform would. Checks the queue's promises as it goes: calls never
// overlap, and none comes for a task after its completion.
class RecordingDelegate : public NSURLSessionDataDelegate {
public:
    struct Call {
        std::string Kind;  // "response", "data", "redirect", "challenge", "cache", "complete", "invalid"
        unsigned long Task = 0;
        std::thread::id Thread;
    };
    struct Outcome {
        std::shared_ptr<NSError> Error;
        std::shared_ptr<NSHTTPURLResponse> Response;
        std::string Body;
        std::vector<std::shared_ptr<NSURLAuthenticationChallenge>> Challenges;
        std::vector<std::shared_ptr<NSURLRequest>> Redirects;
        long Code() const { return Error ? static_cast<long>(Error->code()) : 0; }
    };

    std::function<void(const std::shared_ptr<NSURLResponse>&, NSURLSessionResponseCompletion)> OnResponse;
    std::function<void(const std::shared_ptr<NSURLRequest>&, NSURLSessionRedirectCompletion)> OnRedirect;
    std::function<void(const std::shared_ptr<NSURLAuthenticationChallenge>&, NSURLSessionChallengeCompletion)> OnChallenge;
    std::function<void(unsigned long task, const std::shared_ptr<NSData>&)> OnData;
    std::function<void(const std::shared_ptr<NSCachedURLResponse>&, NSURLSessionCacheCompletion)> OnCache;

    void didReceiveResponse(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionDataTask>& task,
                            const std::shared_ptr<NSURLResponse>& response,
                            NSURLSessionResponseCompletion completion) override;
    void didReceiveData(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionDataTask>& task,
                        const std::shared_ptr<NSData>& data) override;
    void willPerformHTTPRedirection(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionTask>& task,
                                    const std::shared_ptr<NSHTTPURLResponse>& response,
                                    const std::shared_ptr<NSURLRequest>& request,
                                    NSURLSessionRedirectCompletion completion) override;
    void didReceiveChallenge(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionTask>& task,
                             const std::shared_ptr<NSURLAuthenticationChallenge>& challenge,
                             NSURLSessionChallengeCompletion completion) override;
    void willCacheResponse(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionDataTask>& task,
                           const std::shared_ptr<NSCachedURLResponse>& proposed,
                           NSURLSessionCacheCompletion completion) override;
    void didCompleteWithError(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionTask>& task,
                              const std::shared_ptr<NSError>& error) override;
    void didBecomeInvalidWithError(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSError>&) override;

    // Waits for the task's completion (false after the limit).
    bool WaitFor(unsigned long task, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool WaitForInvalidation(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for a call of that kind for the task (false after the limit).
    bool WaitForCall(unsigned long task, const std::string& kind, std::chrono::milliseconds limit = std::chrono::seconds(20));
    Outcome OutcomeOf(unsigned long task);
    std::vector<Call> Calls();
    // Broken promises seen so far ("" when none).
    std::string Violations();

private:
    struct Guard;
    void Record(const std::string& kind, unsigned long task);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;                 // guarded by mutex_
    std::map<unsigned long, Outcome> outcomes_;  // guarded by mutex_
    std::map<unsigned long, bool> completed_;    // guarded by mutex_
    bool invalidated_ = false;                   // guarded by mutex_
    std::string violations_;                     // guarded by mutex_
    std::map<const NSURLSession*, int> inside_;  // guarded by mutex_: calls under way, per session
};

// Resumes the task and waits for its outcome.
RecordingDelegate::Outcome Load(const std::shared_ptr<NSURLSession>& session, RecordingDelegate& delegate,
                                const std::shared_ptr<NSURLRequest>& request);
std::shared_ptr<NSURLRequest> Get(const std::string& url);

}  // namespace Platform::Foundation::Testing

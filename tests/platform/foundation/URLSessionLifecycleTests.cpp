#include "tests/platform/foundation/RecordingDelegate.h"
#include "tests/support/TestHttpServer.h"

#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <future>

namespace Platform::Foundation::Testing {
namespace {

using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using namespace std::chrono_literals;

// A plain-HTTP server in this process that scripts faults, and a session against it.
class UrlSessionLifecycle : public ::testing::Test {
protected:
    void SetUp() override { session_ = NewSession(configuration_); }
    void TearDown() override {
        session_->invalidateAndCancel();
        EXPECT_EQ(delegate_->Violations(), "");
        EXPECT_TRUE(Retire(session_)) << "the URL session is still held";
    }
    std::shared_ptr<NSURLSession> NewSession(const std::shared_ptr<NSURLSessionConfiguration>& configuration) {
        return NSURLSession::sessionWithConfiguration(configuration, delegate_);
    }
    static TestResponse Slow(std::size_t size = 1 << 20) {
        auto response = TestResponse::Ok(std::string(size, 's'));
        response.WriteSize = 1000;
        response.BytesPerSecond = 50000;  // a piece every 20 ms
        return response;
    }
    std::vector<std::string> KindsOf(unsigned long task) {
        std::vector<std::string> kinds;
        for (const auto& call : delegate_->Calls())
            if (call.Task == task) kinds.push_back(call.Kind);
        return kinds;
    }

    TestHttpServer server_;
    std::shared_ptr<NSURLSessionConfiguration> configuration_ = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<NSURLSession> session_;
};

TEST_F(UrlSessionLifecycle, ATaskCancelledBeforeResumeCompletesCancelledAndNeverRuns) {
    server_.Route("/a", TestResponse::Ok("a"));
    auto task = session_->dataTaskWithRequest(Get(server_.Url("/a")));
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    task->cancel();
    task->resume();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
    EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Code(), NSURLErrorCancelled);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(task->error()->code(), NSURLErrorCancelled);
    EXPECT_EQ(server_.RequestCount("/a"), 0);
}

TEST_F(UrlSessionLifecycle, CancelDuringConnectEndsTheTaskAtOnce) {
    TestHttpServer silent(TestHttpServer::Options{.Silent = true});
    auto task = session_->dataTaskWithRequest(Get(silent.Url("/never")));
    task->resume();
    std::this_thread::sleep_for(100ms);
    auto cancelled = std::chrono::steady_clock::now();
    task->cancel();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier(), 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
    EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Code(), NSURLErrorCancelled);
    EXPECT_EQ(KindsOf(task->taskIdentifier()), std::vector<std::string>{"complete"});
}

TEST_F(UrlSessionLifecycle, CancelDuringTheBodyStopsTheDataAndCompletesCancelled) {
    server_.Route("/slow", Slow());
    auto task = session_->dataTaskWithRequest(Get(server_.Url("/slow")));
    delegate_->OnData = [&](unsigned long, const auto&) { task->cancel(); };
    task->resume();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
    auto outcome = delegate_->OutcomeOf(task->taskIdentifier());
    EXPECT_EQ(outcome.Code(), NSURLErrorCancelled);
    EXPECT_LT(outcome.Body.size(), 1u << 20);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
}

TEST_F(UrlSessionLifecycle, InvalidateAndCancelEndsEveryTaskThenTellsTheDelegateLastAndLetsItGo) {
    server_.Route("/slow", Slow());
    std::vector<std::shared_ptr<NSURLSessionDataTask>> tasks;
    std::promise<void> flowing;
    int flowingTasks = 0;
    delegate_->OnData = [&](unsigned long, const auto&) {
        if (++flowingTasks == 3) flowing.set_value();
    };
    for (int i = 0; i < 3; ++i) tasks.push_back(session_->dataTaskWithRequest(Get(server_.Url("/slow"))));
    for (auto& task : tasks) task->resume();
    ASSERT_EQ(flowing.get_future().wait_for(10s), std::future_status::ready);
    delegate_->OnData = nullptr;
    std::weak_ptr<RecordingDelegate> weakDelegate = delegate_;

    session_->invalidateAndCancel();

    ASSERT_TRUE(delegate_->WaitForInvalidation());
    for (auto& task : tasks) EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Code(), NSURLErrorCancelled);
    auto calls = delegate_->Calls();
    EXPECT_EQ(calls.back().Kind, "invalid");
    // The session lets its delegate go after that last call.
    for (int i = 0; i < 100 && session_->delegate(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(session_->delegate(), nullptr);

    auto late = session_->dataTaskWithRequest(Get(server_.Url("/slow")));
    late->resume();
    late->cancel();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(late->state(), NSURLSessionTaskStateSuspended);
    EXPECT_EQ(delegate_->Calls().size(), calls.size());
}

TEST_F(UrlSessionLifecycle, NoDataArrivesBeforeTheResponseIsAnsweredLaterFromAnotherThread) {
    server_.Route("/a", TestResponse::Ok(std::string(100000, 'a')));
    std::thread answerer;
    std::atomic<bool> answered{false};
    delegate_->OnResponse = [&](const auto&, NSURLSessionResponseCompletion completion) {
        answerer = std::thread([&answered, completion] {
            std::this_thread::sleep_for(300ms);
            answered = true;
            completion(NSURLSessionResponseAllow);
        });
    };
    bool dataBeforeAnswer = false;
    delegate_->OnData = [&](unsigned long, const auto&) { dataBeforeAnswer = dataBeforeAnswer || !answered; };

    auto outcome = Load(session_, *delegate_, Get(server_.Url("/a")));
    answerer.join();

    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_FALSE(dataBeforeAnswer);
    EXPECT_EQ(outcome.Body, std::string(100000, 'a'));
}

TEST_F(UrlSessionLifecycle, ACompletionHandlerCalledTwiceIsRefusedLoudly) {
    server_.Route("/a", TestResponse::Ok("a"));
    std::string refusal;
    delegate_->OnResponse = [&](const auto&, NSURLSessionResponseCompletion completion) {
        completion(NSURLSessionResponseAllow);
        try {
            completion(NSURLSessionResponseCancel);
        } catch (const Runtime::InvalidOperationException& e) {
            refusal = e.Message();
        }
    };
    auto outcome = Load(session_, *delegate_, Get(server_.Url("/a")));
    EXPECT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Body, "a");
    EXPECT_EQ(refusal, "The completion handler of didReceiveResponse was called more than once.");
}

TEST_F(UrlSessionLifecycle, AnErrorEscapingTheDelegateEndsThatTaskAndTheQueueGoesOn) {
    server_.Route("/a", TestResponse::Ok(std::string(300000, 'a')));
    delegate_->OnData = [](unsigned long, const auto&) { throw Runtime::IOException("the disk is full"); };
    auto failed = Load(session_, *delegate_, Get(server_.Url("/a")));
    delegate_->OnData = nullptr;
    auto next = Load(session_, *delegate_, Get(server_.Url("/a")));

    ASSERT_NE(failed.Error, nullptr);
    EXPECT_EQ(failed.Code(), NSURLErrorUnknown);
    EXPECT_EQ(failed.Error->localizedFailureReason(), "IOException: the disk is full");
    EXPECT_EQ(next.Error, nullptr);
    EXPECT_EQ(next.Body.size(), 300000u);
}

struct TimeoutCase {
    const char* name;
    double request;
    double resource;
    TestResponse (*response)();
};

void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }

class Timeouts : public UrlSessionLifecycle, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeouts, EndTheTaskWithTheTimedOutError) {
    configuration_->setTimeoutIntervalForRequest(GetParam().request);
    configuration_->setTimeoutIntervalForResource(GetParam().resource);
    auto session = NewSession(configuration_);
    server_.Route("/a", GetParam().response());
    auto started = std::chrono::steady_clock::now();
    auto outcome = Load(session, *delegate_, Get(server_.Url("/a")));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(Retire(session));

    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorTimedOut);
    EXPECT_EQ(outcome.Error->localizedDescription(), "The request timed out.");
    EXPECT_LT(took, 5s);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Timeouts,
    ::testing::Values(
        TimeoutCase{"SilenceBeforeTheHeaders", 0.5, 60,
                    [] {
                        auto r = TestResponse::Ok("late");
                        r.DelayBeforeHeaders = std::chrono::milliseconds(-1);
                        return r;
                    }},
        TimeoutCase{"SilenceInTheBody", 0.5, 60,
                    [] {
                        auto r = TestResponse::Ok(std::string(100000, 'x'));
                        r.StallAfter = 1000;
                        return r;
                    }},
        TimeoutCase{"WholeTaskTooLongThoughNeverSilent", 10, 1,
                    [] {
                        auto r = TestResponse::Ok(std::string(1 << 20, 'x'));
                        r.WriteSize = 500;
                        r.BytesPerSecond = 10000;  // a piece every 50 ms
                        return r;
                    }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace Platform::Foundation::Testing

/*
 * Tests the life of session tasks against an in-process HTTP server that can stall, slow or
 * silence its answers. The cases cover: cancelling before resume, during connect, during the body
 * or while a response is on the way; invalidating a session with tasks in flight; parallel
 * connections to an HTTP/1.1 host; completion handlers answered late, twice or after the session
 * is gone; errors thrown from the delegate; request and resource timeouts; and a clean process
 * exit. SetUp builds the shared session from configuration_, so a test that changes the
 * configuration must make its own session with NewSession. TearDown cancels the shared session and
 * requires that the recording delegate saw no violation.
 */
#include "tests/platform/foundation/RecordingDelegate.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestHttpServer.h"

#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace Platform::Foundation::Testing {
namespace {

using Quillnote::Testing::ProgramRun;
using Quillnote::Testing::RunProgram;
using Quillnote::Testing::TestCertificateAuthority;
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
    }
    std::shared_ptr<NSURLSession> NewSession(const std::shared_ptr<NSURLSessionConfiguration>& configuration) {
        return NSURLSession::sessionWithConfiguration(configuration, delegate_);
    }
    // 1 MiB in 1000-byte pieces at 50000 bytes per second takes about 21 s to send, leaving each
    // test ample time to act in the middle of the body.
    static TestResponse Slow(std::size_t size = 1 << 20) {
        auto response = TestResponse::Ok(std::string(size, 's'));
        response.WriteSize = 1000;
        response.BytesPerSecond = 50000;  // a piece every 20 ms
        return response;
    }
    static TestResponse Silent() {
        auto response = TestResponse::Ok("late");
        // The tests use a delay of -1 for headers that never come. The timeout case built this way
        // expects only the request timeout to end it.
        response.DelayBeforeHeaders = std::chrono::milliseconds(-1);
        return response;
    }
    std::vector<std::string> KindsOf(unsigned long task) {
        std::vector<std::string> kinds;
        for (const auto& call : delegate_->Calls())
            if (call.Task == task && call.Kind != "challenge") kinds.push_back(call.Kind);
        return kinds;
    }
    // Waits (at most 5 s) until the server has had a request for the target.
    static bool Requested(const TestHttpServer& server, const std::string& target) {
        return Quillnote::Testing::Eventually([&] { return server.RequestCount(target) > 0; });
    }
    // Accepts every server's certificate, for servers of the test's own authority.
    void TrustEveryServer() {
        // Only server-trust challenges get a credential, built from the challenge's own trust; any
        // other challenge gets default handling.
        delegate_->OnChallenge = [](const auto& challenge, NSURLSessionChallengeCompletion completion) {
            const auto& space = *challenge->protectionSpace();
            if (space.authenticationMethod() != NSURLAuthenticationMethodServerTrust)
                return completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
            completion(NSURLSessionAuthChallengeUseCredential, NSURLCredential::credentialForTrust(space.serverTrust()));
        };
    }

    TestHttpServer server_;
    std::shared_ptr<NSURLSessionConfiguration> configuration_ = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<NSURLSession> session_;
};

TEST_F(UrlSessionLifecycle, ATaskCancelledBeforeResumeCompletesCancelledAndNeverRuns) {
    server_.Route("/a", TestResponse::Ok("a"));
    auto task = session_->dataTaskWithRequest(Get(server_.Url("/a")));
    // A new task starts suspended.
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    task->cancel();
    // Resuming after a cancel must not start the task: it completes cancelled, and the server
    // never sees a request.
    task->resume();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
    EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Code(), NSURLErrorCancelled);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(task->error()->code(), NSURLErrorCancelled);
    EXPECT_EQ(server_.RequestCount("/a"), 0);
}

TEST_F(UrlSessionLifecycle, CancelDuringConnectEndsTheTaskAtOnce) {
    // The server is built silent, so 100 ms after resume the task is still waiting on it when it
    // is cancelled.
    TestHttpServer silent(TestHttpServer::Options{.Silent = true});
    auto task = session_->dataTaskWithRequest(Get(silent.Url("/never")));
    task->resume();
    std::this_thread::sleep_for(100ms);
    auto cancelled = std::chrono::steady_clock::now();
    task->cancel();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier(), 5s));
    // The completion must come within 2 s of the cancel, well inside the 5 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
    EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Code(), NSURLErrorCancelled);
    // No response or data call precedes the completion.
    EXPECT_EQ(KindsOf(task->taskIdentifier()), std::vector<std::string>{"complete"});
}

TEST_F(UrlSessionLifecycle, CancelDuringTheBodyStopsTheDataAndCompletesCancelled) {
    server_.Route("/slow", Slow());
    auto task = session_->dataTaskWithRequest(Get(server_.Url("/slow")));
    // Cancels from the first data call. Later data calls cancel again, and the body must stop
    // short of the full 1 MiB.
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
    // Set once, before any task runs: the delegate queue calls it until the session lets the
    // delegate go, and it holds what it uses.
    struct Flowing {
        std::set<unsigned long> tasks;  // delegate queue only
        std::promise<void> all;
    };
    auto flowing = std::make_shared<Flowing>();
    auto allFlowing = flowing->all.get_future();
    delegate_->OnData = [flowing](unsigned long task, const auto&) {
        // insert(...).second is true only for a task not seen before, so the promise is set once,
        // when the third distinct task first delivers data; setting it twice would throw.
        if (flowing->tasks.insert(task).second && flowing->tasks.size() == 3) flowing->all.set_value();
    };
    for (int i = 0; i < 3; ++i) tasks.push_back(session_->dataTaskWithRequest(Get(server_.Url("/slow"))));
    for (auto& task : tasks) task->resume();
    // All three in their bodies.
    ASSERT_EQ(allFlowing.wait_for(10s), std::future_status::ready);

    session_->invalidateAndCancel();

    ASSERT_TRUE(delegate_->WaitForInvalidation());
    // Each of the three tasks completes cancelled before the delegate hears that the session is
    // invalid.
    for (auto& task : tasks) EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Code(), NSURLErrorCancelled);
    auto calls = delegate_->Calls();
    EXPECT_EQ(calls.back().Kind, "invalid");
    // The session lets its delegate go after that last call.
    Quillnote::Testing::Eventually([&] { return !session_->delegate(); }, 1s);
    EXPECT_EQ(session_->delegate(), nullptr);

    // After invalidation a new task stays suspended. Resume and cancel change nothing, and in the
    // 100 ms that follow the delegate records no further call.
    auto late = session_->dataTaskWithRequest(Get(server_.Url("/slow")));
    late->resume();
    late->cancel();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(late->state(), NSURLSessionTaskStateSuspended);
    EXPECT_EQ(delegate_->Calls().size(), calls.size());
}

TEST_F(UrlSessionLifecycle, ATaskCancelledWhileItsResponseIsOnTheWayEndsCancelledAndHearsNothingMore) {
    // The network thread is held in another task's TLS handshake, waiting for the answer to its
    // trust challenge, while this task's response arrives and the task is cancelled: the
    // cancellation and the response's bytes reach the network thread in one turn.
    TestCertificateAuthority authority("Quillnote Lifecycle Test CA");
    TestHttpServer secure(TestHttpServer::Options::Tls(authority, {"localhost"}, {"127.0.0.1"}));
    secure.Route("/a", TestResponse::Ok("a"));
    // Held through a shared_ptr, because the challenge handler that sets it can outlive this scope
    // on the delegate queue.
    auto held = std::make_shared<std::promise<void>>();
    std::shared_future<void> networkHeld = held->get_future().share();
    // Answered only once the network thread is held, so that it cannot read the answer before.
    server_.Route("/late", [networkHeld](const auto&) {
        // Bounded at 5 s, so the server's handler cannot wait forever if the handshake never
        // happens.
        networkHeld.wait_for(5s);
        return TestResponse::Ok(std::string(5000, 'l'));
    });
    auto cancelled = session_->dataTaskWithRequest(Get(server_.Url("/late")));
    auto holding = session_->dataTaskWithRequest(Get(secure.Url("/a")));
    // Sets held, gives the late response 300 ms to reach the socket, cancels the other task, and
    // only then answers the trust challenge.
    delegate_->OnChallenge = [cancelled, held](const auto& challenge, NSURLSessionChallengeCompletion completion) {
        held->set_value();
        std::this_thread::sleep_for(300ms);
        cancelled->cancel();
        completion(NSURLSessionAuthChallengeUseCredential,
                   NSURLCredential::credentialForTrust(challenge->protectionSpace()->serverTrust()));
    };

    cancelled->resume();
    // The /late request must be out before the handshake holds the network thread, or there would
    // be no response in flight to collide with the cancel.
    ASSERT_TRUE(Requested(server_, "/late"));
    holding->resume();

    ASSERT_TRUE(delegate_->WaitFor(cancelled->taskIdentifier()));
    ASSERT_TRUE(delegate_->WaitFor(holding->taskIdentifier()));
    EXPECT_EQ(delegate_->OutcomeOf(cancelled->taskIdentifier()).Code(), NSURLErrorCancelled);
    // The cancelled task hears neither the response nor its data, only its completion.
    EXPECT_EQ(KindsOf(cancelled->taskIdentifier()), std::vector<std::string>{"complete"});
    EXPECT_EQ(delegate_->OutcomeOf(holding->taskIdentifier()).Body, "a");
}

TEST_F(UrlSessionLifecycle, TheResponseIsToldOnceItsHeadersAreInThoughNoBodyFollows) {
    auto stalled = TestResponse::Ok(std::string(1000, 's'));
    // The headers go out, but not one body byte follows.
    stalled.StallAfter = 0;
    server_.Route("/stalled", stalled);
    auto task = session_->dataTaskWithRequest(Get(server_.Url("/stalled")));
    task->resume();

    ASSERT_TRUE(delegate_->WaitForCall(task->taskIdentifier(), "response", 5s));
    auto response = delegate_->OutcomeOf(task->taskIdentifier()).Response;
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->statusCode(), 200);
    // Taken from the headers alone: 1000, though no body byte has arrived.
    EXPECT_EQ(response->expectedContentLength(), 1000);
    task->cancel();
    ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier()));
    EXPECT_EQ(KindsOf(task->taskIdentifier()), (std::vector<std::string>{"response", "complete"}));
}

TEST_F(UrlSessionLifecycle, RequestsToAnHttp11HostRunInParallelWhileItsConnectionIsBusy) {
    TestCertificateAuthority authority("Quillnote Lifecycle Test CA");
    TrustEveryServer();
    struct Case {
        const char* name;
        TestHttpServer::Options options;
    };
    const Case cases[] = {
        {"http", TestHttpServer::Options{}},
        {"https", TestHttpServer::Options::Tls(authority, {"localhost"}, {"127.0.0.1"})},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        TestHttpServer server(scenario.options);
        // The silent route keeps the first request's connection busy without ever answering.
        server.Route("/silent", Silent());
        server.Route("/a", TestResponse::Ok("a"));
        auto waiting = session_->dataTaskWithRequest(Get(server.Url("/silent")));
        waiting->resume();
        // Waits until the server holds the first request, so its connection is surely busy when
        // the second starts.
        ASSERT_TRUE(Requested(server, "/silent"));

        auto task = session_->dataTaskWithRequest(Get(server.Url("/a")));
        task->resume();
        ASSERT_TRUE(delegate_->WaitFor(task->taskIdentifier(), 5s)) << "the second request waited for the first";
        EXPECT_EQ(delegate_->OutcomeOf(task->taskIdentifier()).Body, "a");
        // One connection per request: the second did not queue behind the first.
        EXPECT_EQ(server.ConnectionCount(), 2);
        EXPECT_EQ(waiting->state(), NSURLSessionTaskStateRunning);
        // Cancelled so that the next scenario starts with no running task; the server goes away at
        // the end of the iteration.
        waiting->cancel();
        ASSERT_TRUE(delegate_->WaitFor(waiting->taskIdentifier()));
    }
}

TEST_F(UrlSessionLifecycle, AnAnswerGivenAfterTheSessionHasGoneChangesNothing) {
    server_.Route("/a", TestResponse::Ok("a"));
    auto delegate = std::make_shared<RecordingDelegate>();
    // Keeps the response handler so it can be called once the session is gone.
    auto answer = std::make_shared<std::promise<NSURLSessionResponseCompletion>>();
    delegate->OnResponse = [answer](const auto&, NSURLSessionResponseCompletion completion) { answer->set_value(completion); };
    auto session = NSURLSession::sessionWithConfiguration(configuration_, delegate);
    // Lets the test see that the session object itself was destroyed.
    std::weak_ptr<NSURLSession> gone = session;
    auto task = session->dataTaskWithRequest(Get(server_.Url("/a")));
    task->resume();
    auto kept = answer->get_future();
    ASSERT_EQ(kept.wait_for(5s), std::future_status::ready);
    session->invalidateAndCancel();
    ASSERT_TRUE(delegate->WaitForInvalidation());
    // Both the task and the session are released, so nothing in the test keeps the session alive.
    task.reset();
    session.reset();
    Quillnote::Testing::Eventually([&] { return gone.expired(); });
    ASSERT_TRUE(gone.expired());
    auto calls = delegate->Calls().size();

    // Calling the kept handler now must add no delegate call and no violation.
    kept.get()(NSURLSessionResponseAllow);

    EXPECT_EQ(delegate->Calls().size(), calls);
    EXPECT_EQ(delegate->Violations(), "");
}

TEST_F(UrlSessionLifecycle, ATaskLetGoBeforeItRanDoesNotHoldUpInvalidation) {
    // The task is created and dropped at once, never resumed.
    session_->dataTaskWithRequest(Get(server_.Url("/a")));
    session_->invalidateAndCancel();
    EXPECT_TRUE(delegate_->WaitForInvalidation(5s));
}

TEST_F(UrlSessionLifecycle, NoDataArrivesBeforeTheResponseIsAnsweredLaterFromAnotherThread) {
    server_.Route("/a", TestResponse::Ok(std::string(100000, 'a')));
    std::thread answerer;
    std::atomic<bool> answered{false};
    delegate_->OnResponse = [&](const auto&, NSURLSessionResponseCompletion completion) {
        // Captures the flag by reference and the handler by value, so the thread answers 300 ms
        // after the delegate call has returned.
        answerer = std::thread([&answered, completion] {
            std::this_thread::sleep_for(300ms);
            answered = true;
            completion(NSURLSessionResponseAllow);
        });
    };
    bool dataBeforeAnswer = false;
    // Stays true once any data arrives while the answer is still pending.
    delegate_->OnData = [&](unsigned long, const auto&) { dataBeforeAnswer = dataBeforeAnswer || !answered; };

    auto outcome = Load(session_, *delegate_, Get(server_.Url("/a")));
    // Joined before the std::thread is destroyed, which would otherwise end the program.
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
            // The second call is expected to throw. It is caught here, so the delegate call itself
            // returns normally.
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
    // Every data call throws, so the first load ends at its first data.
    delegate_->OnData = [](unsigned long, const auto&) { throw Runtime::IOException("the disk is full"); };
    auto failed = Load(session_, *delegate_, Get(server_.Url("/a")));
    // Cleared before the second load to show the same session and delegate queue still deliver a
    // full body.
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
    // Seconds of silence a task may sit through before it fails.
    double request;
    // Seconds the whole task may take, however steadily data arrives.
    double resource;
    TestResponse (*response)();
};

void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }

class Timeouts : public UrlSessionLifecycle, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeouts, EndTheTaskWithTheTimedOutError) {
    configuration_->setTimeoutIntervalForRequest(GetParam().request);
    configuration_->setTimeoutIntervalForResource(GetParam().resource);
    // The session built in SetUp predates these settings, so the test uses one of its own.
    auto session = NewSession(configuration_);
    server_.Route("/a", GetParam().response());
    auto started = std::chrono::steady_clock::now();
    auto outcome = Load(session, *delegate_, Get(server_.Url("/a")));
    auto took = std::chrono::steady_clock::now() - started;
    session->invalidateAndCancel();

    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorTimedOut);
    EXPECT_EQ(outcome.Error->localizedDescription(), "The request timed out.");
    // Under 5 s, far above the 0.5 s and 1 s limits, yet far below the time the responses would
    // take on their own.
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
                        // 1000 body bytes arrive and then nothing, so the 0.5 s request timeout
                        // ends the task within the body.
                        r.StallAfter = 1000;
                        return r;
                    }},
        TimeoutCase{"WholeTaskTooLongThoughNeverSilent", 10, 1,
                    [] {
                        auto r = TestResponse::Ok(std::string(1 << 20, 'x'));
                        r.WriteSize = 500;
                        // 1 MiB at 10000 bytes per second would take about 105 s. The 50 ms gaps
                        // never come near the 10 s request timeout, so only the 1 s resource limit
                        // can end it.
                        r.BytesPerSecond = 10000;  // a piece every 50 ms
                        return r;
                    }}),
    [](const auto& info) { return info.param.name; });

// A program that lets a session end and returns from main at once must exit cleanly: no thread
// of the layer still works, unjoined, while static objects and OpenSSL are torn down (sanitizer
// builds of the probe report it and fail).
class SessionEnds : public ::testing::TestWithParam<const char*> {};

TEST_P(SessionEnds, AndTheProgramExitsCleanly) {
    // The argument tells the probe how to end its session. Exactly "ended" must be printed, so any
    // sanitizer report in the output also fails the test.
    ProgramRun run = RunProgram(std::string(SESSION_EXIT_PROBE) + " " + GetParam());
    EXPECT_TRUE(run.Succeeded) << run.Output;
    EXPECT_EQ(run.Output, "ended\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEnds, ::testing::Values("released-during-its-task", "invalidated-during-its-task"),
                         [](const auto& info) {
                             // Names each case after the way its session ends.
                             return std::string(info.param).find("released") == 0 ? "LetGoOnItsOwnQueue" : "Invalidated";
                         });

}  // namespace
}  // namespace Platform::Foundation::Testing

#include "platform/runtime/Exception.h"
#include "platform/sentry/Dsn.h"
#include "platform/sentry/ReportSender.h"
#include "platform/sentry/SentrySdk.h"
#include "tests/platform/sentry/EnvelopeReader.h"
#include "tests/platform/sentry/IngestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace Platform::Sentry {
namespace {

using namespace std::chrono_literals;
using Testing::EnvelopeReader;
using Testing::IngestServer;
using Clock = std::chrono::steady_clock;

IngestServer::Reply Answer(int status, std::string header, std::string value) {
    IngestServer::Reply reply;
    reply.Status = status;
    reply.Headers.emplace_back(std::move(header), std::move(value));
    return reply;
}

class SentryDeliveryTest : public testing::Test {
protected:
    SentryOptions Options(const std::string& dsn) {
        SentryOptions options;
        options.Dsn = dsn;
        options.Release = "quillnote-installer@1.4.2";
        options.IsGlobalModeEnabled = true;
        options.RequestTimeout = 30s;  // longer than any test: the limits under test must end the waits
        return options;
    }

    template <typename F>
    static std::chrono::milliseconds Timed(F&& action) {
        auto start = Clock::now();
        action();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    void TearDown() override { SentrySdk::Close(); }

    IngestServer server_;
};

TEST_F(SentryDeliveryTest, FlushAndCloseKeepTheirLimitsAgainstAServerThatNeverAnswers) {
    IngestServer::Reply silent;
    silent.Silent = true;
    server_.SetReply(silent);
    SentryOptions options = Options(server_.Dsn());
    options.ShutdownTimeout = 600ms;
    options.MaxQueueItems = 5;
    auto handle = SentrySdk::Init(options);

    SentrySdk::CaptureMessage("stuck in flight");
    ASSERT_TRUE(server_.WaitForRequests(1, 5s));

    // Capturing never waits for the network: the queue takes five, the rest is dropped.
    std::vector<std::string> ids;
    auto captureTime = Timed([&] {
        for (int i = 0; i < 20; ++i) ids.push_back(SentrySdk::CaptureMessage("queued " + std::to_string(i)));
    });
    EXPECT_LT(captureTime, 1s);
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return !id.empty(); }), 5);

    bool flushed = true;
    auto flushTime = Timed([&] { flushed = SentrySdk::Flush(Platform::Runtime::TimeSpan::FromMilliseconds(300)); });
    EXPECT_FALSE(flushed);
    EXPECT_GE(flushTime, 290ms);
    EXPECT_LT(flushTime, 3s);  // generous for a loaded machine; the request itself would take 30 s

    auto closeTime = Timed([&] { handle.Close(); });
    EXPECT_GE(closeTime, 300ms);
    EXPECT_LT(closeTime, 3s);
    EXPECT_FALSE(SentrySdk::IsEnabled());

    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server_.RequestCount(), 1u);
}

// The close sends what is queued at once and ends when the ingest has answered the last of it;
// only an ingest that never answers makes it take the whole limit.
TEST_F(SentryDeliveryTest, CloseEndsWhenTheIngestHasAnsweredOrAtTheLimit) {
    struct Case {
        const char* name;
        bool silent;
        std::chrono::milliseconds atLeast, below;
    };
    constexpr auto Limit = 1500ms;
    // Of the limit, the last 100 ms are kept for ending the request in flight.
    for (const Case& c : {Case{"answers at once", false, 0ms, Limit / 3},
                          Case{"never answers", true, Limit - 150ms, Limit + 700ms}}) {
        SCOPED_TRACE(c.name);
        IngestServer server;
        IngestServer::Reply reply;
        reply.Silent = c.silent;
        server.SetReply(reply);
        SentryOptions options = Options(server.Dsn());
        options.AutoSessionTracking = true;
        options.ShutdownTimeout = Limit;
        auto handle = SentrySdk::Init(options);
        ASSERT_TRUE(server.WaitForRequests(1, 5s));  // the session's start
        for (int i = 0; i < 5; ++i) ASSERT_FALSE(SentrySdk::CaptureMessage("queued " + std::to_string(i)).empty());

        auto closeTime = Timed([&] { handle.Close(); });
        EXPECT_GE(closeTime, c.atLeast);
        EXPECT_LT(closeTime, c.below);
        // The session's start, five messages and the session's end; nothing after a request that hangs.
        EXPECT_EQ(server.RequestCount(), c.silent ? 1u : 7u);
    }
}

// Naming stack frames can take longer than a close has: past the limit for it, an error's event
// goes at once with the frames' addresses alone.
TEST_F(SentryDeliveryTest, PastTheNamingLimitAnErrorGoesWithBareAddresses) {
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limited" : "unlimited");
        IngestServer server;
        ReportSender sender(*Dsn::Parse(server.Dsn()), HttpTransport::Settings{}, nullptr);
        if (limited) sender.LimitNaming(ReportSender::Clock::now());
        SentryEvent event;
        event.EventId = "0123456789abcdef0123456789abcdef";
        event.Error = std::make_exception_ptr(Platform::Runtime::Exception("lost at exit"));
        sender.Send(Report{std::move(event), std::nullopt});

        ASSERT_EQ(server.RequestCount(), 1u);
        const auto events = EnvelopeReader::Parse(server.Requests()[0].DecodedBody).OfType("event");
        ASSERT_EQ(events.size(), 1u);
        const auto& frames = events[0]["exception"]["values"].at(0)["stacktrace"]["frames"];
        ASSERT_FALSE(frames.empty());
        const auto named = std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.contains("function"); });
        for (const auto& frame : frames) EXPECT_TRUE(frame.contains("instruction_addr"));
        if (limited) {
            EXPECT_EQ(named, 0);
        } else {
            EXPECT_GT(named, 0);
        }
    }
}

// Loading the debug information to name an error's frames takes a test program a few hundred
// milliseconds, seconds on a loaded machine or under a sanitizer: a close with less time than
// that still sends the error.
TEST_F(SentryDeliveryTest, AnErrorCapturedJustBeforeACloseIsSent) {
    SentryOptions options = Options(server_.Dsn());
    options.ShutdownTimeout = 1s;
    auto handle = SentrySdk::Init(options);
    ASSERT_FALSE(SentrySdk::CaptureException(std::make_exception_ptr(Platform::Runtime::Exception("at exit"))).empty());
    auto closeTime = Timed([&] { handle.Close(); });
    EXPECT_LT(closeTime, 2s);
    ASSERT_EQ(server_.RequestCount(), 1u);
    EXPECT_EQ(EnvelopeReader::Parse(server_.Requests()[0].DecodedBody).OfType("event").size(), 1u);
}

TEST_F(SentryDeliveryTest, NothingIsSentAfterClose) {
    SentryOptions options = Options(server_.Dsn());
    options.AutoSessionTracking = true;
    auto handle = SentrySdk::Init(options);
    handle.Close();
    ASSERT_EQ(server_.RequestCount(), 2u);  // the session's start and end

    SentrySdk::ConfigureScope([](Scope& scope) { scope.SetTag("late", "yes"); });
    SentrySdk::AddBreadcrumb("late");
    EXPECT_EQ(SentrySdk::CaptureMessage("late"), "");
    EXPECT_EQ(SentrySdk::CaptureException(std::make_exception_ptr(std::runtime_error("late"))), "");
    EXPECT_TRUE(SentrySdk::Flush(1s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server_.RequestCount(), 2u);
}

TEST_F(SentryDeliveryTest, AnUnreachableServiceOnlyLosesReports) {
    unsigned short closedPort = IngestServer::UnusedPort();
    SentryOptions options = Options("http://key@127.0.0.1:" + std::to_string(closedPort) + "/42");
    options.AutoSessionTracking = true;
    auto handle = SentrySdk::Init(options);

    auto time = Timed([&] {
        EXPECT_FALSE(SentrySdk::CaptureException(std::make_exception_ptr(std::runtime_error("lost"))).empty());
        EXPECT_TRUE(SentrySdk::Flush(5s));
        handle.Close();
    });
    EXPECT_LT(time, 3s);
}

TEST_F(SentryDeliveryTest, ConcurrentCapturesFromManyThreadsLoseNothing) {
    constexpr int Threads = 8;
    constexpr int PerThread = 25;
    SentryOptions options = Options(server_.Dsn());
    options.MaxQueueItems = Threads * PerThread + 10;
    auto handle = SentrySdk::Init(options);

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                std::string name = std::to_string(t) + "/" + std::to_string(i);
                SentrySdk::AddBreadcrumb("step " + name, "flow");
                SentrySdk::ConfigureScope([&](Scope& scope) { scope.SetTag("thread." + std::to_string(t), name); });
                if (i == 0) {
                    SentrySdk::CaptureException(std::make_exception_ptr(std::runtime_error("error " + name)));
                } else {
                    SentrySdk::CaptureMessage("message " + name, SentryLevel::Info,
                                              [&](Scope& scope) { scope.SetExtra("sender", name); });
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(SentrySdk::Flush(30s));

    std::set<std::string> received;
    for (const auto& request : server_.Requests()) {
        auto event = EnvelopeReader::Parse(request.DecodedBody).OfType("event").at(0);
        std::string text = event.contains("message") ? event["message"]["formatted"].get<std::string>()
                                                     : event["exception"]["values"][0]["value"].get<std::string>();
        received.insert(text);
        if (event.contains("message")) {
            EXPECT_EQ("message " + event["extra"]["sender"].get<std::string>(), text);
        }
    }
    EXPECT_EQ(received.size(), static_cast<std::size_t>(Threads * PerThread));
    EXPECT_EQ(server_.RequestCount(), static_cast<std::size_t>(Threads * PerThread));
}

TEST_F(SentryDeliveryTest, RateLimitsDropLaterReportsInsteadOfRetrying) {
    struct Case {
        const char* name;
        IngestServer::Reply reply;
        std::size_t expectedRequests;  // session start, events, session end
    };
    const Case cases[] = {
        // Everything is held back for a minute: only the first request goes out.
        {"429 with Retry-After", Answer(429, "Retry-After", "60"), 1},
        // Only errors are held back: the session's end still goes out, the events do not.
        {"rate limits for errors only", Answer(200, "X-Sentry-Rate-Limits", "60:error:key"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IngestServer server;
        server.SetReply(c.reply);
        SentryOptions options = Options(server.Dsn());
        options.AutoSessionTracking = true;
        auto handle = SentrySdk::Init(options);
        ASSERT_TRUE(server.WaitForRequests(1, 5s));

        for (int i = 0; i < 5; ++i) SentrySdk::CaptureMessage("held back " + std::to_string(i));
        auto flushTime = Timed([] { EXPECT_TRUE(SentrySdk::Flush(5s)); });
        EXPECT_LT(flushTime, 3s);
        handle.Close();
        std::this_thread::sleep_for(100ms);

        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), c.expectedRequests);
        for (const auto& request : requests) EXPECT_TRUE(EnvelopeReader::Parse(request.DecodedBody).OfType("event").empty());
    }
}

}  // namespace
}  // namespace Platform::Sentry

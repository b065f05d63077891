/*
 * Checks the SDK's scope handling through its static API. A capture's own scope callback applies
 * to that report only. Global mode shares one scope across threads, while without it each thread
 * has its own. Failing or re-entering callbacks are contained, and nothing runs before Init or
 * after Close. The fixture's BeforeSend records each event under a mutex and returns false, so
 * nothing is sent. Events flushes first so every capture has passed BeforeSend before the list is
 * read, and TearDown closes the client between tests.
 */
#include "platform/sentry/SentrySdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

namespace Platform::Sentry {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

// A client whose events are caught just before sending (and dropped), so no request leaves.
class SentrySdkScopeTest : public testing::Test {
protected:
    SentryOptions Options(bool globalMode = true) {
        SentryOptions options;
        // The host lies under the reserved .invalid domain, which never resolves, though
        // BeforeSend drops every event before any request anyway.
        options.Dsn = "https://0123456789abcdef0123456789abcdef@sentry.invalid/1";
        options.IsGlobalModeEnabled = globalMode;
        // The mutex guards events_ because BeforeSend may run on a thread other than the test's;
        // returning false drops the event.
        options.BeforeSend = [this](ordered_json& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            return false;
        };
        return options;
    }

    std::vector<ordered_json> Events() {
        // Flushing first makes every queued capture reach BeforeSend; a flush that times out fails
        // the test.
        EXPECT_TRUE(SentrySdk::Flush(5s));
        std::lock_guard lock(mutex_);
        return events_;
    }

    static std::vector<std::string> Messages(const ordered_json& event) {
        std::vector<std::string> messages;
        // An event without breadcrumbs yields an empty list, as the per-thread test expects for
        // the main thread.
        if (event.contains("breadcrumbs"))
            for (const auto& breadcrumb : event["breadcrumbs"]["values"]) messages.push_back(breadcrumb["message"]);
        return messages;
    }

    // The SDK's client is per process, so each test closes it to start the next one clean.
    void TearDown() override { SentrySdk::Close(); }

private:
    std::mutex mutex_;
    std::vector<ordered_json> events_;
};

TEST_F(SentrySdkScopeTest, ACapturesOwnScopeStaysWithThatReport) {
    auto handle = SentrySdk::Init(Options());
    SentrySdk::ConfigureScope([](Scope& scope) { scope.SetTag("component", "installer"); });
    SentrySdk::AddBreadcrumb("Download package", "flow");

    std::string first = SentrySdk::CaptureMessage("Install successful", SentryLevel::Info, [](Scope& scope) {
        scope.SetTag("outcome", "installed");
        scope.SetExtra("network.elapsed", "12 ms");
        scope.SetContext("Apply", {{"PackagePath", "/p"}});
        scope.AddBreadcrumb("only in the first", "flow");
    });
    // Captured with no callback, so it shows whether the first capture's additions leaked into the
    // shared scope.
    std::string second = SentrySdk::CaptureMessage("Later", SentryLevel::Warning);

    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}")));
    auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event_id"], first);
    EXPECT_EQ(events[0]["tags"]["outcome"], "installed");
    EXPECT_EQ(events[0]["tags"]["component"], "installer");
    EXPECT_EQ(events[0]["extra"]["network.elapsed"], "12 ms");
    EXPECT_TRUE(events[0]["contexts"].contains("Apply"));
    EXPECT_THAT(Messages(events[0]), testing::ElementsAre("Download package", "only in the first"));

    EXPECT_EQ(events[1]["event_id"], second);
    EXPECT_EQ(events[1]["level"], "warning");
    EXPECT_FALSE(events[1]["tags"].contains("outcome"));
    EXPECT_FALSE(events[1].contains("extra"));
    EXPECT_FALSE(events[1]["contexts"].contains("Apply"));
    EXPECT_THAT(Messages(events[1]), testing::ElementsAre("Download package"));

    // The shared scope still holds only what was set outside the callbacks: one tag and one
    // breadcrumb.
    SentrySdk::ConfigureScope([](Scope& scope) {
        EXPECT_EQ(scope.Tags().size(), 1u);
        EXPECT_TRUE(scope.Extras().empty());
        EXPECT_TRUE(scope.Contexts().empty());
        EXPECT_EQ(scope.Breadcrumbs().size(), 1u);
    });
}

TEST_F(SentrySdkScopeTest, GlobalModeSharesOneScopeAcrossThreads) {
    auto handle = SentrySdk::Init(Options(true));
    // In global mode the worker's tag and breadcrumb must show up on the main thread's event.
    std::thread worker([] {
        SentrySdk::ConfigureScope([](Scope& scope) { scope.SetTag("route", "download.quillnote.com"); });
        SentrySdk::AddBreadcrumb("from the worker", "flow");
    });
    worker.join();
    SentrySdk::CaptureMessage("main");

    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["tags"]["route"], "download.quillnote.com");
    EXPECT_THAT(Messages(events[0]), testing::ElementsAre("from the worker"));
}

TEST_F(SentrySdkScopeTest, WithoutGlobalModeEachThreadHasItsOwnScope) {
    auto handle = SentrySdk::Init(Options(false));
    SentrySdk::ConfigureScope([](Scope& scope) { scope.SetTag("thread", "main"); });
    std::thread worker([] {
        SentrySdk::AddBreadcrumb("worker only");
        SentrySdk::CaptureMessage("worker");
    });
    worker.join();
    SentrySdk::CaptureMessage("main");

    auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    // The worker's event comes first because the worker is joined before main captures; its scope
    // has neither main's tag nor main's breadcrumbs.
    EXPECT_FALSE(events[0].contains("tags"));
    EXPECT_THAT(Messages(events[0]), testing::ElementsAre("worker only"));
    EXPECT_EQ(events[1]["tags"]["thread"], "main");
    EXPECT_THAT(Messages(events[1]), testing::IsEmpty());
}

TEST_F(SentrySdkScopeTest, FailingOrReenteringCallbacksNeitherEscapeNorDeadlock) {
    auto handle = SentrySdk::Init(Options());
    EXPECT_NO_THROW(SentrySdk::ConfigureScope([](Scope& scope) {
        scope.SetTag("before", "throw");
        // Re-entering the SDK from its own callback on the same thread must not deadlock; the
        // breadcrumb still lands, as checked below.
        SentrySdk::AddBreadcrumb("re-entered");  // same thread, scope already held
        throw std::runtime_error("callback failed");
    }));
    std::string id;
    EXPECT_NO_THROW(id = SentrySdk::CaptureMessage("still reported", SentryLevel::Info, [](Scope& scope) {
        scope.SetTag("set", "before the failure");
        // Even a non-std exception is contained: the capture still returns an id and keeps the tag
        // set before the throw.
        throw 7;
    }));
    EXPECT_FALSE(id.empty());

    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["tags"]["before"], "throw");
    EXPECT_EQ(events[0]["tags"]["set"], "before the failure");
    EXPECT_THAT(Messages(events[0]), testing::ElementsAre("re-entered"));
}

TEST_F(SentrySdkScopeTest, NothingHappensBeforeInitOrAfterClose) {
    // Closing before any Init must do nothing, and the callbacks below must never run.
    SentrySdk::Close();
    bool ran = false;
    SentrySdk::ConfigureScope([&](Scope&) { ran = true; });
    EXPECT_EQ(SentrySdk::CaptureMessage("before init"), "");

    auto handle = SentrySdk::Init(Options());
    EXPECT_TRUE(SentrySdk::IsEnabled());
    handle.Close();
    EXPECT_FALSE(SentrySdk::IsEnabled());
    SentrySdk::ConfigureScope([&](Scope&) { ran = true; });
    SentrySdk::AddBreadcrumb("after close");
    EXPECT_EQ(SentrySdk::CaptureMessage("after close"), "");
    EXPECT_EQ(SentrySdk::CaptureException(std::make_exception_ptr(std::runtime_error("after close"))), "");
    // With no client, Flush has nothing to wait for and reports success.
    EXPECT_TRUE(SentrySdk::Flush(10ms));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Events().empty());
}

TEST_F(SentrySdkScopeTest, AStaleHandleDoesNotCloseTheClientThatReplacedIt) {
    auto first = SentrySdk::Init(Options());
    // The second Init replaces the first client; the stale first handle's Close must leave it
    // running.
    auto second = SentrySdk::Init(Options());
    first.Close();
    EXPECT_TRUE(SentrySdk::IsEnabled());
    EXPECT_FALSE(SentrySdk::CaptureMessage("to the second client").empty());
    EXPECT_EQ(Events().size(), 1u);
    second.Close();
    EXPECT_FALSE(SentrySdk::IsEnabled());
}

// Constructed before anything the SDK keeps for the process, so destroyed after it at exit,
// as a handle kept in a global of the program would be.
SentryHandle staticHandle;

TEST(SentryExitTest, AHandleInStaticStorageClosesTheClientAtExit) {
    // The threadsafe style runs the death test in a fresh run of the test program rather than a
    // fork of one with SDK threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both lines must appear on stderr. The second shows that "at exit", never flushed, was still
    // passed to BeforeSend when the static handle's destructor closed the client.
    EXPECT_EXIT(
        {
            SentryOptions options;
            options.Dsn = "https://0123456789abcdef0123456789abcdef@sentry.invalid/1";
            options.IsGlobalModeEnabled = true;
            options.BeforeSend = [](ordered_json& event) {
                // stderr is what EXPECT_EXIT matches, so each event's message is printed there as
                // it reaches BeforeSend.
                std::fprintf(stderr, "sending '%s'\n", event["message"]["formatted"].get<std::string>().c_str());
                return false;
            };
            staticHandle = SentrySdk::Init(options);
            SentrySdk::CaptureMessage("before exit");
            SentrySdk::Flush(5s);
            SentrySdk::CaptureMessage("at exit");
            std::exit(0);  // runs the static destructors; the handle's closes the client
        },
        testing::ExitedWithCode(0), "sending 'before exit'\nsending 'at exit'");
}

}  // namespace
}  // namespace Platform::Sentry

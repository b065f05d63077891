/*
 * Checks NetworkProbe by what it outputs. Ms, Scope, Describe and DescribeInterfaces turn times,
 * addresses, errors and interfaces into report text. A Section collects numbered lines, which
 * Record opens and then finishes. WithTimeout runs a step against both a per-step limit and a
 * caller's cancellation bound. Expected texts are compared exactly, or through MatchesWithTimes
 * where a measured time stands as {ms}. The timeout tests run once with a result and once without,
 * and their timing limits are widened by kSanitizerSlowdown.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"
#include "platform/http/AuthenticationException.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/NetworkInterface.h"
#include "platform/http/SocketErrors.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/TaskCompletionSource.h"
#include "tests/Quillnote.Html.Mac.Installer/diagnostics/ProbeTestSupport.h"
#include "tests/platform/runtime/Signal.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Runtime;
using namespace Quillnote::Html::Mac::Testing;
using Platform::Http::AuthenticationException;
using Platform::Http::HttpRequestException;
using Platform::Http::IPAddress;
using Platform::Http::NetworkInterface;
using Platform::Http::NetworkInterfaceType;
using Platform::Http::OperationalStatus;
using Platform::Http::SocketErrors;
using Quillnote::Testing::Await;

// The cases pin the rounding: 2.5 ms gives 3 and -2.5 ms gives -3, so halves move away from zero
// in both signs, while a span of 4999 ticks still prints as 0 ms.
TEST(NetworkProbeText, MsIsWholeMillisecondsRoundedHalfAwayFromZero) {
    struct Case {
        TimeSpan span;
        const char* text;
    } cases[] = {
        {TimeSpan::Zero, "0 ms"},
        {TimeSpan::FromMilliseconds(2.5), "3 ms"},
        {TimeSpan::FromMilliseconds(85.4), "85 ms"},
        {TimeSpan::FromTicks(4999), "0 ms"},
        {TimeSpan::FromSeconds(5), "5000 ms"},
        {TimeSpan::FromSeconds(20.012), "20012 ms"},
        {TimeSpan::FromMilliseconds(-2.5), "-3 ms"},
    };
    // The tick count goes into the failure message, so a failing case shows its exact span.
    for (const auto& c : cases) EXPECT_EQ(NetworkProbe::Ms(c.span), c.text) << c.span.Ticks() << " ticks";
}

// Each range is tried just inside and just outside both of its ends. IPv4 loopback, unspecified
// and multicast addresses all fall to public. The IPv4-mapped IPv6 form of a private address reads
// as global, not private.
TEST(NetworkProbeText, ScopeNamesEveryRangeAtItsBoundaries) {
    struct Case {
        const char* address;
        const char* scope;
    } cases[] = {
        {"9.255.255.255", "public"},     {"10.0.0.0", "private"},         {"10.255.255.255", "private"},
        {"11.0.0.0", "public"},          {"172.15.255.255", "public"},    {"172.16.0.1", "private"},
        {"172.31.255.255", "private"},   {"172.32.0.0", "public"},        {"192.167.255.255", "public"},
        {"192.168.0.1", "private"},      {"192.169.0.1", "public"},       {"100.63.255.255", "public"},
        {"100.64.0.1", "shared (CGNAT)"}, {"100.127.255.255", "shared (CGNAT)"}, {"100.128.0.0", "public"},
        {"169.253.0.1", "public"},       {"169.254.0.1", "link-local"},   {"169.255.0.0", "public"},
        {"127.0.0.1", "public"},         {"0.0.0.0", "public"},           {"224.0.0.1", "public"},
        {"fe7f::1", "global"},           {"fe80::1", "link-local"},       {"febf::1", "link-local"},
        {"fec0::1", "global"},           {"fbff::1", "global"},           {"fc00::1", "unique-local"},
        {"fd00::1", "unique-local"},     {"fe00::1", "global"},           {"::1", "global"},
        {"::", "global"},                {"2001:db8::1", "global"},       {"::ffff:10.0.0.1", "global"},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkProbe::Scope(IPAddress::Parse(c.address)), c.scope) << c.address;
    // An absent address gives unknown rather than any range name.
    EXPECT_EQ(NetworkProbe::Scope(std::nullopt), "unknown");
}

TEST(NetworkProbeText, SectionListsLinesInNumberOrderWithLabelsAndUnfinishedTimes) {
    NetworkProbe::Section section("download.quillnote.com");
    // A section with no lines describes as the empty string, not as a blank line.
    EXPECT_EQ(section.Describe(), "");

    section.Start(1001, "head download.quillnote.com via sockets");
    section.Start(10, "127.0.0.1:443");
    section.Finish(0, "127.0.0.1");  // finished without a start: no label
    section.Start(1, "dns AAAA");
    section.Finish(1, "none");
    section.Finish(1, "::1");  // a later text replaces the earlier one
    section.Finish(10, "tcp connected in 3 ms");

    EXPECT_TRUE(MatchesWithTimes(section.Describe(),
                                 "127.0.0.1\n"
                                 "dns AAAA: ::1\n"
                                 "127.0.0.1:443: tcp connected in 3 ms\n"
                                 "head download.quillnote.com via sockets: no result after {ms}"));

    // Starting a line again opens it anew.
    section.Start(10, "127.0.0.1:443");
    EXPECT_TRUE(MatchesWithTimes(section.Describe(),
                                 "127.0.0.1\ndns AAAA: ::1\n127.0.0.1:443: no result after {ms}\n"
                                 "head download.quillnote.com via sockets: no result after {ms}"));
}

// Wraps an errno value as the platform's socket error; the cases below expect it to describe as
// SocketException followed by the code's name and message.
std::exception_ptr SocketError(int error) { return SocketErrors::FromErrno(error); }

// Builds an exception of type E and captures it as an exception_ptr, so a case can pass one error
// as the inner argument of another.
template <typename E, typename... Args>
std::exception_ptr Error(Args&&... args) {
    return std::make_exception_ptr(E(std::forward<Args>(args)...));
}

TEST(NetworkProbeText, DescribeNamesTheInnermostErrorWithItsSocketCodeWithin200Characters) {
    // 250 characters go past the 200-character cap, so the expected text is
    // "InvalidOperationException: " plus the message, cut at 200 characters in total.
    std::string longMessage(250, 'x');
    // "Exception: " takes 11 characters, which leaves 189 of the 120 wide characters, or 378
    // bytes. A cut at 200 bytes would instead split a two-byte character.
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += "\xC3\xA9";  // "é", two bytes each
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string text;
    } cases[] = {
        {"plain", Error<TimeoutException>("no answer within 5000 ms"), "TimeoutException: no answer within 5000 ms"},
        {"socket error", SocketError(ECONNREFUSED), "SocketException ConnectionRefused: Connection refused"},
        {"socket error inside an HTTP error",
         Error<HttpRequestException>("Connection refused (127.0.0.1:1)",
                                     Error<IOException>("unable to connect", SocketError(ECONNREFUSED))),
         "SocketException ConnectionRefused: Connection refused"},
        {"innermost without a socket code",
         Error<HttpRequestException>("The SSL connection could not be established, see inner exception.",
                                     Error<AuthenticationException>("Authentication failed.")),
         "AuthenticationException: Authentication failed."},
        {"cancellation", Error<TaskCanceledException>("A task was canceled."), "TaskCanceledException: A task was canceled."},
        {"standard error", std::make_exception_ptr(std::runtime_error("boom")), "runtime_error: boom"},
        {"250 characters", Error<InvalidOperationException>(longMessage),
         ("InvalidOperationException: " + longMessage).substr(0, 200)},
        {"cut between characters, not bytes", Error<Exception>(wide),
         "Exception: " + wide.substr(0, 2 * (200 - std::string("Exception: ").size()))},
    };
    // A bound that has not fired must leave every description unchanged.
    CancellationTokenSource bound;
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkProbe::Describe(c.error), c.text) << c.name;
        EXPECT_EQ(NetworkProbe::Describe(c.error, bound.Token()), c.text) << c.name << ", bound not fired";
    }
    // Once the bound is cancelled, even a plain socket error describes only as the bound.
    bound.Cancel();
    EXPECT_EQ(NetworkProbe::Describe(SocketError(ECONNREFUSED), bound.Token()), "stopped at the bound");
}

TEST(NetworkProbeText, InterfacesThatAreUpAndNotLoopbackEachListTheirKindsOfAddressOnce) {
    auto addresses = [](std::initializer_list<const char*> texts) {
        std::vector<IPAddress> list;
        for (const char* text : texts) list.push_back(IPAddress::Parse(text));
        return list;
    };
    // Loopback, Down and Dormant interfaces are left out. The rest keep their given order. Within
    // one interface each kind (family plus scope) appears once, in the order first seen, so en0's
    // two global v6 addresses give a single "v6 global".
    NetworkInterface lo("lo", NetworkInterfaceType::Loopback, OperationalStatus::Up, addresses({"127.0.0.1", "::1"}));
    NetworkInterface en0("en0", NetworkInterfaceType::Ethernet, OperationalStatus::Up,
                         addresses({"fe80::1", "192.168.1.2", "2001:db8::1", "2001:db8::2"}));
    NetworkInterface en1("en1", NetworkInterfaceType::Wireless80211, OperationalStatus::Down, addresses({"10.0.0.2"}));
    // An interface that is Up but has no addresses still gets a line, which ends right after the
    // colon and space.
    NetworkInterface tun0("tun0", NetworkInterfaceType::Tunnel, OperationalStatus::Up, {});
    NetworkInterface wlan("wlan0", NetworkInterfaceType::Wireless80211, OperationalStatus::Up,
                          addresses({"100.64.3.4", "10.1.1.1", "172.16.0.9", "169.254.0.7"}));
    NetworkInterface dormant("ppp0", NetworkInterfaceType::Ppp, OperationalStatus::Dormant, addresses({"10.9.9.9"}));

    struct Case {
        const char* name;
        std::vector<NetworkInterface> interfaces;
        const char* text;
    } cases[] = {
        {"repeated kinds dropped", {lo, en0}, "en0 Ethernet: v6 link-local, v4 private, v6 global"},
        {"up without addresses", {tun0}, "tun0 Tunnel: "},
        {"only loopback up", {lo, en1, dormant}, ""},
        {"none at all", {}, ""},
        {"several, in the system's order", {wlan, lo, en1, en0, tun0},
         "wlan0 Wireless80211: v4 shared (CGNAT), v4 private, v4 link-local\n"
         "en0 Ethernet: v6 link-local, v4 private, v6 global\n"
         "tun0 Tunnel: "},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkProbe::DescribeInterfaces(c.interfaces), c.text) << c.name;
}

// Record must return its task while the step is still running. The line opens at once with its
// label, then finishes with the step's text or its described error.
TEST(NetworkProbeRecord, OpensTheLineAtOnceAndFinishesItWithTheStepsTextOrError) {
    auto section = std::make_shared<NetworkProbe::Section>("control");
    Platform::Runtime::Testing::Signal release;
    auto waiting = NetworkProbe::Record(section, 0, "head captive.apple.com via sockets", [&release] {
        // The 10-second wait is only a ceiling; the test sets release once it has seen the
        // unfinished line.
        release.WaitFor(std::chrono::seconds(10));
        return Task<std::string>::FromResult("200 in 85 ms, http/1.1");
    });
    // With no label, the line shows only the error text. This step throws from the call itself
    // rather than returning a faulted task, and Record still records the error.
    auto failing = NetworkProbe::Record(section, 1, std::nullopt, []() -> Task<std::string> {
        throw Platform::Runtime::ProcessStartException("The program cannot be started.");
    });
    // Here the error comes inside a returned task instead of being thrown.
    auto faulted = NetworkProbe::Record(section, 2, "faulted", [] {
        return Task<std::string>::FromException(SocketError(ENETUNREACH));
    });

    // The caller has its task while the step still runs.
    EXPECT_FALSE(waiting.IsCompleted());
    Await(failing);
    Await(faulted);
    EXPECT_TRUE(MatchesWithTimes(section->Describe(),
                                 "head captive.apple.com via sockets: no result after {ms}\n"
                                 "ProcessStartException: The program cannot be started.\n"
                                 "faulted: SocketException NetworkUnreachable: Network is unreachable"));
    // Releasing the step replaces "no result after" with its text, and no time placeholder
    // remains.
    release.Set();
    Await(waiting);
    EXPECT_EQ(section->Describe(),
              "head captive.apple.com via sockets: 200 in 85 ms, http/1.1\n"
              "ProcessStartException: The program cannot be started.\n"
              "faulted: SocketException NetworkUnreachable: Network is unreachable");
}

// WithTimeout, in both forms, with a step limit of 300 ms and a bound that the test cancels.
class NetworkProbeWithTimeout : public ::testing::TestWithParam<bool> {
protected:
    // The per-step limit that each WithTimeout case is measured against.
    static constexpr auto kStepTimeout = TimeSpan::FromMilliseconds(300);

    struct Outcome {
        std::optional<std::string> result;  // "done" for the form without result
        std::exception_ptr error;
        TimeSpan elapsed;
        // Shows whether WithTimeout invoked the step at all; the test with a bound that has
        // already fired checks it.
        bool called = false;
    };

    // `step` gives the task of a string; the form without result drops the string.
    Outcome Run(std::function<Task<std::string>(CancellationToken)> step, CancellationToken bound) {
        NetworkProbe probe({.StepTimeout = kStepTimeout});
        Outcome outcome;
        auto watch = Stopwatch::StartNew();
        // Wraps the step so the outcome records that it was called before the step's own task is
        // made.
        auto called = [&outcome, step](CancellationToken token) {
            outcome.called = true;
            return step(token);
        };
        try {
            // true runs the generic form and keeps its string. false wraps the step so its task
            // yields nothing; done.Get() still rethrows the step's error through that task.
            if (GetParam()) {
                outcome.result = Await(probe.WithTimeout<std::string>(called, bound));
            } else {
                Await(probe.WithTimeout(
                    [called](CancellationToken token) {
                        return called(token).ContinueWith([](Task<std::string> done) { done.Get(); });
                    },
                    bound));
                outcome.result = "done";
            }
        } catch (...) {
            // Any error from either form is captured rather than thrown, so each test inspects it
            // from the outcome.
            outcome.error = std::current_exception();
        }
        // Measured on success and on failure alike, so the timing checks cover timeouts and
        // cancellations.
        outcome.elapsed = watch.Elapsed();
        return outcome;
    }

    // Makes a step that ignores its token, waits for delay, then returns or throws whatever then
    // gives.
    static std::function<Task<std::string>(CancellationToken)> After(TimeSpan delay, std::function<std::string()> then) {
        return [delay, then](CancellationToken) {
            return Async::Delay(delay).ContinueWith([then](Task<void>) { return then(); });
        };
    }

    // Nothing in this code completes this source's task, so only the timeout or the bound can end
    // the wait.
    static Task<std::string> Never(CancellationToken) { return TaskCompletionSource<std::string>().GetTask(); }
};

TEST_P(NetworkProbeWithTimeout, AStepThatEndsInTimeGivesItsResult) {
    // 50 ms is well inside the 300 ms limit.
    auto outcome = Run(After(TimeSpan::FromMilliseconds(50), [] { return std::string("value"); }), {});
    ASSERT_FALSE(outcome.error) << NetworkProbe::Describe(outcome.error);
    EXPECT_EQ(*outcome.result, GetParam() ? "value" : "done");
}

// Elapsed must be at least 300 ms and under 550 ms, or under 1300 ms in sanitizer builds (300 +
// 250 × 4). The timeout carries no inner error.
TEST_P(NetworkProbeWithTimeout, AStepThatNeverEndsTimesOutAtTheStepLimit) {
    auto outcome = Run(Never, {});
    ASSERT_TRUE(Errors::Is<TimeoutException>(outcome.error));
    EXPECT_EQ(Errors::Message(outcome.error), "no answer within 300 ms");
    EXPECT_FALSE(Errors::Inner(outcome.error));
    EXPECT_GE(outcome.elapsed, kStepTimeout);
    EXPECT_LT(outcome.elapsed, kStepTimeout + TimeSpan::FromMilliseconds(250) * kSanitizerSlowdown);
}

// Whether the task faults later or the call throws at once, the error must come out as the very
// same exception_ptr, not a wrapped or copied one.
TEST_P(NetworkProbeWithTimeout, AStepsOwnErrorPassesUnchanged) {
    auto error = SocketError(ECONNREFUSED);
    auto outcome = Run(After(TimeSpan::FromMilliseconds(50), [error]() -> std::string { std::rethrow_exception(error); }), {});
    EXPECT_EQ(outcome.error, error);

    auto thrown = Run([error](CancellationToken) -> Task<std::string> { std::rethrow_exception(error); }, {});
    EXPECT_EQ(thrown.error, error) << "raised by the call itself";
}

// The bound fires at 100 ms, before the 300 ms limit, so the step ends as a cancellation, and
// describing it with that token names the bound.
TEST_P(NetworkProbeWithTimeout, TheBoundEndsTheStepAsACancellation) {
    CancellationTokenSource bound;
    bound.CancelAfter(TimeSpan::FromMilliseconds(100));
    auto outcome = Run(Never, bound.Token());
    ASSERT_TRUE(Errors::Is<OperationCanceledException>(outcome.error)) << NetworkProbe::Describe(outcome.error);
    EXPECT_LT(outcome.elapsed, kStepTimeout);
    EXPECT_EQ(NetworkProbe::Describe(outcome.error, bound.Token()), "stopped at the bound");
}

// With the bound already fired, WithTimeout still calls the step and passes it a cancelled token.
// A pending task is then abandoned within about 100 ms, while a task that has already ended gives
// its result.
TEST_P(NetworkProbeWithTimeout, AfterTheBoundTheStepIsStillCalledAndOnlyAnEndedTaskCounts) {
    CancellationTokenSource bound;
    bound.Cancel();
    bool sawCancelled = false;
    auto pending = Run(
        [&sawCancelled](CancellationToken token) {
            sawCancelled = token.IsCancellationRequested();
            return Never(token);
        },
        bound.Token());
    EXPECT_TRUE(pending.called);
    EXPECT_TRUE(sawCancelled);
    EXPECT_TRUE(Errors::Is<OperationCanceledException>(pending.error));
    EXPECT_LT(pending.elapsed, TimeSpan::FromMilliseconds(100) * kSanitizerSlowdown);

    auto ended = Run([](CancellationToken) { return Task<std::string>::FromResult("value"); }, bound.Token());
    ASSERT_FALSE(ended.error) << NetworkProbe::Describe(ended.error);
    EXPECT_EQ(*ended.result, GetParam() ? "value" : "done");
}

// The step cancels itself after 50 ms while the bound is still live. It is reported with the
// timeout's message even though it came long before 300 ms.
TEST_P(NetworkProbeWithTimeout, AStepCancellingItselfBeforeTheBoundReadsAsTheTimeOut) {
    CancellationTokenSource bound;
    auto outcome = Run(After(TimeSpan::FromMilliseconds(50),
                             []() -> std::string { throw OperationCanceledException("The operation was canceled."); }),
                       bound.Token());
    ASSERT_TRUE(Errors::Is<TimeoutException>(outcome.error)) << NetworkProbe::Describe(outcome.error);
    EXPECT_EQ(Errors::Message(outcome.error), "no answer within 300 ms");
    EXPECT_LT(outcome.elapsed, kStepTimeout);
}

// Names the two instances Generic and WithoutResult after the bool parameter.
INSTANTIATE_TEST_SUITE_P(BothForms, NetworkProbeWithTimeout, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Generic" : "WithoutResult"; });

}  // namespace
}  // namespace Quillnote::Html::Mac

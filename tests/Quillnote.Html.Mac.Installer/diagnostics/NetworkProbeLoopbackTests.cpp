/*
 * Runs the network probe against loopback servers, fake handlers and requests that hang, and
 * checks each line of text it writes and how long whole runs take. A Stack pairs a label with a
 * handler factory; the helpers give the socket stack, a joining fake that stands in for the
 * URL-session stack, and StuckRequests, whose requests finish only when it is destroyed. The
 * fixture creates one trusted authority for the whole suite so TLS servers verify. HeadLine and
 * AddressLine run a single step. Later tests set targets, a control URL, stacks and extras, then
 * await RunAsync, whose facts come in a fixed order: each target, then control, routes,
 * interfaces, each extra and the elapsed time. They also check that runs return at the bound when
 * steps hang.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"
#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/TaskCompletionSource.h"
#include "tests/Quillnote.Html.Mac.Installer/diagnostics/ProbeTestSupport.h"
#include "tests/platform/http/support/FakeHttpMessageHandler.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/platform/runtime/Signal.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TrustedCertificateAuthority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Runtime;
using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Quillnote::Html::Mac::Testing;
using Quillnote::Testing::TestCertificateAuthority;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Testing::TrustedCertificateAuthority;

// At 300 ms this makes a step fail quickly; at 5 s it is far longer than any bound a test sets, so
// the bound ends the run first.
constexpr auto kShortLimit = TimeSpan::FromMilliseconds(300);
constexpr auto kLongLimit = TimeSpan::FromSeconds(5);

NetworkProbe::Stack SocketsStack() {
    return {"sockets", [] { return std::make_shared<SocketsHttpHandler>(); }};
}

// Stands in for the URL-session stack, which hands over a recorded header sent twice as one
// value joined by ", ".
NetworkProbe::Stack JoiningStack(std::atomic<int>* made = nullptr,
                                 std::vector<std::shared_ptr<FakeHttpMessageHandler>>* handlers = nullptr) {
    // Each call of the factory counts and keeps the handler it makes, so a test can see that each
    // request gets a new handler and that the handler is disposed.
    return {"nsurlsession", [made, handlers] {
                if (made) ++*made;
                // Whatever URL or address it is given, every request gets a 200 response with the
                // header already joined, so even unreachable targets answer through this stack.
                auto handler = std::make_shared<FakeHttpMessageHandler>([](HttpRequestMessage&, CancellationToken) {
                    auto response = std::make_shared<HttpResponseMessage>(200);
                    response->Headers().TryAddWithoutValidation("X-Cache", "HIT, MISS");
                    return response;
                });
                if (handlers) handlers->push_back(handler);
                return handler;
            }};
}

// Requests that never end, whatever their token says, until the test is over.
class StuckRequests {
    using Response = std::shared_ptr<HttpResponseMessage>;

public:
    // The pending list is taken under the lock and the requests are failed after it is released.
    // This lets any probe task still awaiting one of them finish when the test ends.
    ~StuckRequests() {
        std::vector<TaskCompletionSource<Response>> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(pending_);
        }
        for (auto& request : pending)
            request.TrySetException(std::make_exception_ptr(InvalidOperationException("The test has ended.")));
    }

    NetworkProbe::Stack Stack() {
        // The factory keeps `this`, so the StuckRequests object must outlive every run that uses
        // the stack. The tests declare it before the probe for that reason.
        return {"stuck", [this] { return std::make_shared<Handler>(*this); }};
    }

private:

    class Handler : public HttpMessageHandler {
    public:
        explicit Handler(StuckRequests& owner) : owner_(owner) {}
        // The cancellation token is ignored. Each call adds a new completion source and returns
        // its task, which ends only in the destructor.
        Task<Response> SendAsync(std::shared_ptr<HttpRequestMessage>, CancellationToken) override {
            std::lock_guard lock(owner_.mutex_);
            return owner_.pending_.emplace_back().GetTask();
        }
        // Disposing does nothing, so requests stay pending after the probe drops the handler.
        void Dispose() override {}

    private:
        StuckRequests& owner_;
    };

    std::mutex mutex_;
    std::vector<TaskCompletionSource<Response>> pending_;  // guarded by mutex_
};

// TLS servers need an authority that the probe's handshakes and the socket handler trust.
class NetworkProbeLoopbackTest : public ::testing::Test {
protected:
    // The authority is made once for the whole suite. TearDownTestSuite deletes it.
    static void SetUpTestSuite() { trusted_ = new TrustedCertificateAuthority("Quillnote Probe Test Root"); }
    static void TearDownTestSuite() { delete trusted_; }

    static TestHttpServer::Options Tls(const TestCertificateAuthority& authority, std::vector<std::string> names,
                                       std::vector<std::string> addresses = {}) {
        return TestHttpServer::Options::Tls(authority, names, addresses);
    }

    // The tests show such a server accepting a TCP connection and never answering, which makes
    // handshakes and requests hang.
    static TestHttpServer::Options Silent() {
        TestHttpServer::Options options;
        options.Silent = true;
        return options;
    }

    // The text of one HEAD line, label included.
    static std::string HeadLine(const NetworkProbe& probe, const NetworkProbe::Stack& stack, const std::string& url,
                                CancellationToken bound = {}) {
        auto section = std::make_shared<NetworkProbe::Section>("target");
        Await(probe.Head(section, 1001, stack, Uri(url), bound));
        return section->Describe();
    }

    static std::string AddressLine(const NetworkProbe& probe, const std::string& url, CancellationToken bound = {}) {
        return Await(probe.ConnectAndHandshake(Uri(url), IPAddress::Parse("127.0.0.1"), bound));
    }

    static TrustedCertificateAuthority* trusted_;
};

TrustedCertificateAuthority* NetworkProbeLoopbackTest::trusted_ = nullptr;

TEST_F(NetworkProbeLoopbackTest, AddressLinesReportTheConnectAndTheHandshakeWithTheCertificatesProblems) {
    TestCertificateAuthority stranger("Somebody Else");
    TestHttpServer trusted(Tls(*trusted_, {"localhost"}, {"127.0.0.1"}));
    TestHttpServer otherName(Tls(*trusted_, {"other.test"}));
    TestHttpServer untrusted(Tls(stranger, {"localhost"}));
    TestHttpServer otherNameUntrusted(Tls(stranger, {"other.test"}));
    TestHttpServer plain;
    TestHttpServer silent(Silent());
    // The URL names "localhost" unless given a host, so a certificate issued for other.test shows
    // a name mismatch.
    auto https = [](const TestHttpServer& server, const char* host = "localhost") {
        return "https://" + std::string(host) + ":" + std::to_string(server.Port()) + "/Quillnote.releaseInfo";
    };
    struct Case {
        const char* name;
        std::string url;
        std::string text;
    } cases[] = {
        {"trusted, naming the host", https(trusted),
         "tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Quillnote Probe Test Root, None"},
        {"trusted, naming the address", https(trusted, "127.0.0.1"),
         "tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Quillnote Probe Test Root, None"},
        {"trusted, another name", https(otherName),
         "tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Quillnote Probe Test Root, RemoteCertificateNameMismatch"},
        {"untrusted, naming the host", https(untrusted),
         "tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Somebody Else, RemoteCertificateChainErrors"},
        {"untrusted, another name", https(otherNameUntrusted),
         "tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Somebody Else, RemoteCertificateNameMismatch, "
         "RemoteCertificateChainErrors"},
        {"plain http", plain.Url("/Quillnote.releaseInfo"), "tcp connected in {ms}"},
        {"refused", "https://localhost:" + std::to_string(TestHttpServer::UnusedPort()) + "/",
         "tcp SocketException ConnectionRefused: Connection refused after {ms}"},
    };
    NetworkProbe probe;
    // A single probe with default limits serves every case, and the cases run one after another.
    for (const auto& c : cases) EXPECT_TRUE(MatchesWithTimes(AddressLine(probe, c.url), c.text)) << c.name;

    NetworkProbe impatient({.StepTimeout = kShortLimit});
    // The silent server accepts the TCP connection but never answers the handshake, so only the
    // TLS step reaches the 300 ms step limit.
    std::string unanswered = AddressLine(impatient, https(silent));
    EXPECT_TRUE(MatchesWithTimes(unanswered, "tcp connected in {ms}; tls TimeoutException: no answer within 300 ms after {ms}"));
    auto waited = MillisecondsAfter(unanswered, "; tls TimeoutException: no answer within 300 ms after ");
    ASSERT_TRUE(waited);
    EXPECT_GE(*waited, 300);
    // The wait is at least the 300 ms limit and at most 250 ms longer, scaled for slow sanitizer
    // builds.
    EXPECT_LT(*waited, 300 + 250 * kSanitizerSlowdown);
}

TEST_F(NetworkProbeLoopbackTest, AddressLinesStoppedByTheBoundSaySo) {
    TestHttpServer silent(Silent());
    // The step limit is 5 s, so at 150 ms only the bound can stop the handshake.
    NetworkProbe probe({.StepTimeout = kLongLimit});
    std::string url = "https://localhost:" + std::to_string(silent.Port()) + "/";

    CancellationTokenSource bound;
    bound.CancelAfter(TimeSpan::FromMilliseconds(150));
    std::string handshake = AddressLine(probe, url, bound.Token());
    // The connect finishes before the bound, so only the TLS part reports being stopped.
    EXPECT_TRUE(MatchesWithTimes(handshake, "tcp connected in {ms}; tls stopped at the bound after {ms}"));
    auto waited = MillisecondsAfter(handshake, "; tls stopped at the bound after ");
    ASSERT_TRUE(waited);
    EXPECT_LT(*waited, 150 + 250 * kSanitizerSlowdown);

    // A probe that starts after the bound ends at once.
    std::string late = AddressLine(probe, url, bound.Token());
    // The token is already cancelled, so the TCP step itself stops and no TLS part follows.
    EXPECT_TRUE(MatchesWithTimes(late, "tcp stopped at the bound after {ms}"));
    EXPECT_LT(*MillisecondsAfter(late, " after "), 50 * kSanitizerSlowdown);
}

TEST_F(NetworkProbeLoopbackTest, HeadLinesThroughTheSocketStackReportStatusVersionAndRecordedHeaders) {
    TestHttpServer server;
    TestResponse cached = TestResponse::Ok("");
    // X-Cache is sent twice with another header between them. The socket stack joins the two
    // values as "HIT,MISS", lowercases the names, and lists them in the order each first appears.
    cached.Headers = {{"X-Cache", "HIT"}, {"X-Azure-Ref", "0abc"}, {"X-Cache", "MISS"}};
    server.Route("/cached", cached);
    TestResponse oddCase = TestResponse::Ok("");
    // Only the header name is lowercased; the value "hit" keeps its case.
    oddCase.Headers = {{"x-CACHE", "hit"}};
    server.Route("/odd-case", oddCase);
    server.Route("/missing", TestResponse::WithStatus(404, "Not Found"));
    server.Route("/broken", TestResponse::WithStatus(500, "Internal Server Error"));
    TestResponse old = TestResponse::Ok("");
    old.Http10 = true;
    old.Close = true;
    server.Route("/old", old);
    TestResponse moved = TestResponse::WithStatus(302, "Found");
    moved.Headers = {{"Location", "/cached"}};
    server.Route("/moved", moved);
    TestResponse never = TestResponse::Ok("");
    never.DelayBeforeHeaders = std::chrono::milliseconds(-1);
    server.Route("/never", never);

    struct Case {
        std::string path;
        std::string text;
    } cases[] = {
        {"/cached", "200 in {ms}, http/1.1, x-cache HIT,MISS, x-azure-ref 0abc"},
        {"/odd-case", "200 in {ms}, http/1.1, x-cache hit"},
        {"/missing", "404 in {ms}, http/1.1"},
        {"/broken", "500 in {ms}, http/1.1"},
        {"/old", "200 in {ms}, http/1.0"},
        {"/moved", "200 in {ms}, http/1.1, x-cache HIT,MISS, x-azure-ref 0abc"},
    };
    NetworkProbe probe;
    for (const auto& c : cases)
        EXPECT_TRUE(MatchesWithTimes(HeadLine(probe, SocketsStack(), server.Url(c.path)),
                                     "head 127.0.0.1 via sockets: " + c.text))
            << c.path;
    NetworkProbe impatient({.RequestTimeout = kShortLimit});
    // A request that reaches RequestTimeout reads "no answer within 300 ms" with no elapsed time,
    // so an exact comparison works.
    EXPECT_EQ(HeadLine(impatient, SocketsStack(), server.Url("/never")), "head 127.0.0.1 via sockets: no answer within 300 ms");

    // A refused connection gives the exception type, its error name, its message and the elapsed
    // time.
    EXPECT_TRUE(MatchesWithTimes(
        HeadLine(probe, SocketsStack(), "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort()) + "/"),
        "head 127.0.0.1 via sockets: SocketException ConnectionRefused: Connection refused after {ms}"));
}

TEST_F(NetworkProbeLoopbackTest, HeadLineStoppedByTheBoundGivesTheTimeSinceItStarted) {
    TestHttpServer silent(Silent());
    // The request limit is 5 s, so the 150 ms bound is what ends the silent request.
    NetworkProbe probe({.RequestTimeout = kLongLimit});
    CancellationTokenSource bound;
    bound.CancelAfter(TimeSpan::FromMilliseconds(150));
    std::string line = HeadLine(probe, SocketsStack(), silent.Url("/"), bound.Token());
    EXPECT_TRUE(MatchesWithTimes(line, "head 127.0.0.1 via sockets: stopped at the bound after {ms}"));
    auto waited = MillisecondsAfter(line, " after ");
    ASSERT_TRUE(waited);
    // Timed from the step's start, a little after the test armed the bound.
    EXPECT_GE(*waited, 100);
    EXPECT_LT(*waited, 150 + 250 * kSanitizerSlowdown);
}

TEST_F(NetworkProbeLoopbackTest, HeadLinesTakeWhateverTheStacksFactoryGives) {
    NetworkProbe probe({.RequestTimeout = kShortLimit});
    std::atomic<int> made{0};
    std::vector<std::shared_ptr<FakeHttpMessageHandler>> handlers;
    auto joining = JoiningStack(&made, &handlers);
    // The host in the label comes from the URL. The fake handler never opens a connection, so the
    // name needs no resolving.
    EXPECT_TRUE(MatchesWithTimes(HeadLine(probe, joining, "https://download.quillnote.com/a"),
                                 "head download.quillnote.com via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS"));
    HeadLine(probe, joining, "https://download.quillnote.com/a");
    // A second HEAD through the same Stack calls the factory again, so handlers are not reused
    // between requests.
    EXPECT_EQ(made.load(), 2) << "a new handler for every request";
    ASSERT_EQ(handlers.size(), 2u);
    // The first handler is disposed once its single request has ended.
    EXPECT_TRUE(handlers[0]->IsDisposed());
    EXPECT_EQ(handlers[0]->RequestedUrls(), std::vector<std::string>{"https://download.quillnote.com/a"});

    NetworkProbe::Stack failingFactory{"broken", []() -> std::shared_ptr<HttpMessageHandler> {
                                           throw InvalidOperationException("No session could be made.");
                                       }};
    // A factory that throws is reported like a failed request: the exception type, its message,
    // then the elapsed time.
    EXPECT_TRUE(MatchesWithTimes(HeadLine(probe, failingFactory, "https://download.quillnote.com/a"),
                                 "head download.quillnote.com via broken: InvalidOperationException: No session could be "
                                 "made. after {ms}"));

    NetworkProbe::Stack cancelling{"cancelling", [] {
                                       return std::make_shared<FakeHttpMessageHandler>(
                                           [](HttpRequestMessage&, CancellationToken) -> std::shared_ptr<HttpResponseMessage> {
                                               throw TaskCanceledException("The request was canceled.");
                                           });
                                   }};
    // A handler that throws a cancellation is reported as the request time-out, here 300 ms, with
    // no elapsed time, even though no time passed.
    EXPECT_EQ(HeadLine(probe, cancelling, "https://download.quillnote.com/a"),
              "head download.quillnote.com via cancelling: no answer within 300 ms");
}

TEST_F(NetworkProbeLoopbackTest, AWholeRunGivesOneFactPerSectionInOrderThenTheElapsedTime) {
    TestHttpServer secure(Tls(*trusted_, {"localhost"}, {"127.0.0.1"}));
    TestResponse cached = TestResponse::Ok("");
    cached.Headers = {{"X-Cache", "HIT"}, {"X-Cache", "MISS"}};
    secure.Route("/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo", cached);
    secure.Route("/library/test/success.html", TestResponse::Ok("Success"));
    int refused = TestHttpServer::UnusedPort();

    NetworkProbe probe;  // nothing here waits: a time-out would only show a slow machine
    std::string port = std::to_string(secure.Port());
    // The second target's port has no listener, so the socket stack is refused there, while the
    // joining fake still answers 200.
    probe.SetTargets({Uri("https://127.0.0.1:" + port + "/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo"),
                      Uri("http://127.0.0.2:" + std::to_string(refused) + "/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo")});
    probe.SetControl(Uri("https://127.0.0.1:" + port + "/library/test/success.html"));
    // The order of the stacks sets the order of the HEAD lines in each section: nsurlsession
    // first, then sockets.
    probe.SetStacks({JoiningStack(), SocketsStack()});
    probe.SetExtras({{"proxies", [] { return std::string("no proxy"); }},
                     {"network-extensions", []() -> std::string {
                          // A describer that throws is turned into a "Type: message" fact instead
                          // of failing the run.
                          throw ProcessStartException("An error occurred trying to start process 'systemextensionsctl'.");
                      }}});

    DiagnosticsFacts facts = Await(probe.RunAsync());

    std::vector<std::string> names;
    for (const auto& [name, text] : facts) names.push_back(name);
    // The fact names show the fixed order: one per target named by host, then control, routes,
    // interfaces, each extra by its name, and finally elapsed.
    EXPECT_EQ(names, (std::vector<std::string>{"network.127.0.0.1", "network.127.0.0.2", "network.control", "network.routes",
                                               "network.interfaces", "network.proxies", "network.network-extensions",
                                               "network.elapsed"}));
    ASSERT_EQ(facts.size(), 8u);
    EXPECT_TRUE(MatchesWithTimes(facts[0].second,
                                 "dns A: 127.0.0.1\n"
                                 "dns AAAA: none\n"
                                 "127.0.0.1:" + port + ": tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Quillnote Probe "
                                 "Test Root, None\n"
                                 "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS\n"
                                 "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1, x-cache HIT,MISS"));
    EXPECT_TRUE(MatchesWithTimes(facts[1].second,
                                 "dns A: 127.0.0.2\n"
                                 "dns AAAA: none\n"
                                 "127.0.0.2:" + std::to_string(refused) +
                                     ": tcp SocketException ConnectionRefused: Connection refused after {ms}\n"
                                     "head 127.0.0.2 via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS\n"
                                     "head 127.0.0.2 via sockets: SocketException ConnectionRefused: Connection refused after {ms}"));
    EXPECT_TRUE(MatchesWithTimes(facts[2].second,
                                 "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS\n"
                                 "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1"));
    // The routes depend on the machine running the test, so only the shape of each line is
    // checked.
    EXPECT_TRUE(std::regex_match(facts[3].second, std::regex("ipv4 default route: (yes, from a .* address|no, .*)\n"
                                                             "ipv6 default route: (yes, from a .* address|no, .*)")))
        << facts[3].second;
    EXPECT_EQ(facts[4].second, NetworkProbe::DescribeInterfaces());
    EXPECT_EQ(facts[5].second, "no proxy");
    EXPECT_EQ(facts[6].second, "ProcessStartException: An error occurred trying to start process 'systemextensionsctl'.");
    // Without a bound being reached, the elapsed fact holds only the time.
    EXPECT_TRUE(MatchesWithTimes(facts[7].second, "{ms}"));
}

// The transport's own factory: the URL-loading layer hands over a header sent twice as one value
// joined by ", ", which the line shows as it is; the socket stack joins the two by ",".
TEST_F(NetworkProbeLoopbackTest, AWholeRunThroughTheUrlSessionFactoryShowsEachStacksHeaders) {
    TestHttpServer secure(Tls(*trusted_, {"localhost"}, {"127.0.0.1"}));
    TestResponse cached = TestResponse::Ok("");
    cached.Headers = {{"X-Cache", "HIT"}, {"X-Azure-Ref", "0abc"}, {"X-Cache", "MISS"}};
    secure.Route("/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo", cached);
    secure.Route("/library/test/success.html", TestResponse::Ok("Success"));

    NetworkProbe probe;  // the real limits: nothing here comes near them
    probe.SetTargets({Uri(secure.Url("/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo"))});
    probe.SetControl(Uri(secure.Url("/library/test/success.html")));
    // The real transport's factory is used here, so the nsurlsession line shows the header as that
    // layer hands it over, joined by ", ".
    probe.SetStacks({{"nsurlsession", [] { return UpdateDownloadHandler::Create(); }}, SocketsStack()});

    DiagnosticsFacts facts = Await(probe.RunAsync());

    // With one target and no extras, the run gives 5 facts: the target, control, routes,
    // interfaces and elapsed.
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[0].first, "network.127.0.0.1");
    std::string port = std::to_string(secure.Port());
    EXPECT_TRUE(MatchesWithTimes(facts[0].second,
                                 "dns A: 127.0.0.1\n"
                                 "dns AAAA: none\n"
                                 "127.0.0.1:" + port + ": tcp connected in {ms}; tls Tls13 in {ms}, issuer CN=Quillnote Probe "
                                 "Test Root, None\n"
                                 "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS, x-azure-ref 0abc\n"
                                 "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1, x-cache HIT,MISS, x-azure-ref 0abc"));
    // The control route sends no recorded headers, so its lines end after the HTTP version.
    EXPECT_TRUE(MatchesWithTimes(facts[1].second,
                                 "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1\n"
                                 "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1"));
    EXPECT_TRUE(MatchesWithTimes(facts[4].second, "{ms}"));
}

// The system's whole bundle, some 140 authorities, takes most of a tenth of a second to read: no
// line's time holds that reading, however many handshakes and handlers start at once.
TEST_F(NetworkProbeLoopbackTest, TimesHoldNoReadingOfTheSystemsTrustedCertificates) {
    // This authority is bundled with the system's authorities, so reading the bundle takes
    // noticeable time and would show up in any line that included it.
    TrustedCertificateAuthority authority("Quillnote Probe Test Root", TrustedCertificateAuthority::Bundle::WithTheSystems);
    TestHttpServer silent(Silent());
    TestHttpServer secure(Tls(authority, {"localhost"}, {"127.0.0.1"}));
    secure.Route("/library/test/success.html", TestResponse::Ok("Success"));
    constexpr int kTargets = 4;
    // The HEAD requests to the silent targets end at their limit: the test's length.
    NetworkProbe probe({.StepTimeout = kShortLimit, .RequestTimeout = TimeSpan::FromSeconds(1)});
    // The four identical targets run their handshakes at the same time, and each must still time
    // out close to its 300 ms limit.
    probe.SetTargets(std::vector<Uri>(kTargets, Uri("https://127.0.0.1:" + std::to_string(silent.Port()) + "/")));
    probe.SetControl(Uri(secure.Url("/library/test/success.html")));
    probe.SetStacks({{"nsurlsession", [] { return UpdateDownloadHandler::Create(); }}, SocketsStack()});

    DiagnosticsFacts facts = Await(probe.RunAsync());

    ASSERT_EQ(facts.size(), kTargets + 4u);
    for (int i = 0; i < kTargets; ++i) {
        auto waited = MillisecondsAfter(facts[i].second, "; tls TimeoutException: no answer within 300 ms after ");
        ASSERT_TRUE(waited) << facts[i].second;
        EXPECT_GE(*waited, 300);
        // The margin here, 100 ms, is tighter than the 250 ms used elsewhere, so a bundle read
        // inside a handshake's time would push it over.
        EXPECT_LE(*waited, 300 + 100 * kSanitizerSlowdown);
    }
    const std::string& control = facts[kTargets].second;
    ASSERT_TRUE(MatchesWithTimes(control,
                                 "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1\n"
                                 "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1"));
    long viaUrlSession = *MillisecondsAfter(control, "via nsurlsession: ");
    long viaSockets = *MillisecondsAfter(control, "via sockets: ");
    // The socket line may take at most three times the URL-session line, or that line plus 20 ms
    // if that is more. For example, with a slowdown of 1 and 5 ms via nsurlsession, the limit is
    // max(15, 25) = 25 ms.
    EXPECT_LE(viaSockets, std::max(3 * viaUrlSession, viaUrlSession + 20 * kSanitizerSlowdown)) << control;
}

TEST_F(NetworkProbeLoopbackTest, AStepThatIgnoresCancellationIsReportedUnfinishedAtTheBound) {
    TestHttpServer server;
    StuckRequests stuck;
    // Only the bound is changed, so the other limits keep their defaults.
    NetworkProbe probe({.Bound = TimeSpan::FromMilliseconds(600)});
    probe.SetControl(Uri(server.Url("/library/test/success.html")));
    // Only the stuck stack hangs. The sockets stack gets a 404 because the server has no route for
    // the control path.
    probe.SetStacks({stuck.Stack(), SocketsStack()});

    DiagnosticsFacts facts = Await(probe.RunAsync());

    // With no targets and no extras, the run gives control, routes, interfaces and elapsed.
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0].first, "network.control");
    EXPECT_TRUE(MatchesWithTimes(facts[0].second,
                                 "head 127.0.0.1 via stuck: no result after {ms}\n"
                                 "head 127.0.0.1 via sockets: 404 in {ms}, http/1.1"));
    auto unfinished = MillisecondsAfter(facts[0].second, "no result after ");
    ASSERT_TRUE(unfinished);
    // The stuck request is still running at the 600 ms bound, so its "no result" time is close to
    // the bound, here at least 550 ms.
    EXPECT_GE(*unfinished, 550);
    // The bound, 0.6 s, is written in whole seconds.
    EXPECT_TRUE(MatchesWithTimes(facts[3].second, "{ms}, stopped at the 1 s bound"));
}

// How long a run takes, from RunAsync to its facts.
TimeSpan Timed(const NetworkProbe& probe, DiagnosticsFacts& facts) {
    // The facts come back through the reference and the run's length is returned. The wait is
    // given a 30 s limit.
    auto watch = Stopwatch::StartNew();
    facts = Await(probe.RunAsync(), TimeSpan::FromSeconds(30));
    return watch.Elapsed();
}

TEST_F(NetworkProbeLoopbackTest, AProbeWhoseHostsAllAnswerOnLoopbackReturnsWellUnderASecond) {
    TestHttpServer secure(Tls(*trusted_, {"localhost"}, {"127.0.0.1"}));
    TestHttpServer plain;
    NetworkProbe probe;  // the real limits: nothing here comes near them
    std::vector<Uri> targets;
    // Eight targets in all, alternating between the TLS server and the plain one.
    for (int i = 0; i < 4; ++i) {
        targets.emplace_back(secure.Url("/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo"));
        targets.emplace_back(plain.Url("/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo"));
    }
    probe.SetTargets(targets);
    probe.SetControl(Uri(secure.Url("/library/test/success.html")));
    probe.SetStacks({JoiningStack(), SocketsStack()});
    probe.SetExtras({{"proxies", [] { return std::string("no proxy"); }}});

    DiagnosticsFacts facts;
    TimeSpan elapsed = Timed(probe, facts);

    // The limit is scaled by the sanitizer slowdown, so slower builds get more time.
    EXPECT_LT(elapsed, TimeSpan::FromMilliseconds(1000) * kSanitizerSlowdown);
    ASSERT_EQ(facts.size(), targets.size() + 5);
    // A run in which every step finished adds no bound text to its elapsed fact.
    EXPECT_TRUE(MatchesWithTimes(facts.back().second, "{ms}")) << "no bound suffix";
    // No step may have been cut short by the bound, in any fact.
    for (const auto& [name, text] : facts) EXPECT_EQ(text.find("no result"), std::string::npos) << name << ": " << text;
}

// Every step hangs: handshakes and requests that servers never answer, a request that ignores
// its token, a describer that blocks. The run still reports at its bound, whatever the number
// of targets.
class NetworkProbeAtTheBound : public NetworkProbeLoopbackTest, public ::testing::WithParamInterface<int> {};

TEST_P(NetworkProbeAtTheBound, ReturnsAtItsBoundGiveOrTake100Milliseconds) {
    constexpr auto bound = TimeSpan::FromMilliseconds(500);
    TestHttpServer silent(Silent());
    StuckRequests stuck;
    // Shared with the describer, which may still be waking up when the test ends.
    auto release = std::make_shared<Platform::Runtime::Testing::Signal>();
    // The step and request limits, 5 s, are far longer than the 500 ms bound, so only the bound
    // can end the run.
    NetworkProbe probe({.Bound = bound, .StepTimeout = kLongLimit, .RequestTimeout = kLongLimit});
    std::vector<Uri> targets;
    for (int i = 0; i < GetParam(); ++i)
        targets.emplace_back("https://127.0.0.1:" + std::to_string(silent.Port()) + "/Quillnote.releaseInfo");
    probe.SetTargets(targets);
    probe.SetControl(Uri(silent.Url("/library/test/success.html")));
    probe.SetStacks({stuck.Stack(), SocketsStack()});
    probe.SetExtras({{"network-extensions", [release] {
                          // The describer blocks for up to 10 s, which is far past the bound,
                          // unless the test releases it first.
                          release->WaitFor(std::chrono::seconds(10));
                          return std::string("released");
                      }}});

    DiagnosticsFacts facts;
    TimeSpan elapsed = Timed(probe, facts);
    // The release comes after timing, so the describer is still blocked for the whole run.
    release->Set();

    EXPECT_GE(elapsed, bound - TimeSpan::FromMilliseconds(100));
    EXPECT_LE(elapsed, bound + TimeSpan::FromMilliseconds(100) * kSanitizerSlowdown);
    // The facts are the targets, control, routes, interfaces, the one extra and elapsed.
    ASSERT_EQ(facts.size(), targets.size() + 5);
    EXPECT_TRUE(MatchesWithTimes(facts.back().second, "{ms}, stopped at the 1 s bound"));
    // The blocked extra sits just before elapsed and is reported as having no result.
    EXPECT_TRUE(MatchesWithTimes(facts[facts.size() - 2].second, "no result after {ms}"));
}

TEST_F(NetworkProbeLoopbackTest, TwoProbesAtOnceWithBlockingDescribersBothReportAtTheirBound) {
    // Each describer holds a worker of the shared pool until the test ends; so does every
    // route and interface line while it runs. The pool must add workers rather than queue.
    constexpr auto bound = TimeSpan::FromMilliseconds(500);
    // Two probes with 24 blocking describers each hold 48 workers of the pool at once, on top of
    // the route and interface steps.
    constexpr int kDescribers = 24;
    TestHttpServer server;
    auto release = std::make_shared<Platform::Runtime::Testing::Signal>();
    // The lambda takes `server` and `release` by reference. Each probe's describers share the one
    // release signal.
    auto makeProbe = [&] {
        NetworkProbe probe({.Bound = bound});
        probe.SetControl(Uri(server.Url("/library/test/success.html")));
        probe.SetStacks({SocketsStack()});
        std::vector<NetworkProbe::Extra> extras;
        for (int i = 0; i < kDescribers; ++i)
            extras.push_back({"blocking-" + std::to_string(i), [release] {
                                  release->WaitFor(std::chrono::seconds(10));
                                  return std::string("released");
                              }});
        extras.push_back({"quick", [] { return std::string("answered"); }});
        probe.SetExtras(extras);
        return probe;
    };
    NetworkProbe first = makeProbe(), second = makeProbe();

    auto watch = Stopwatch::StartNew();
    auto firstRun = first.RunAsync();
    // Both runs start before either is awaited, so they overlap, and their blocked describers
    // compete for the same pool.
    auto secondRun = second.RunAsync();
    DiagnosticsFacts firstFacts = Await(firstRun), secondFacts = Await(secondRun);
    TimeSpan elapsed = watch.Elapsed();
    release->Set();

    // One measurement covers both runs, so both must have reported within about the bound.
    EXPECT_LE(elapsed, bound + TimeSpan::FromMilliseconds(100) * kSanitizerSlowdown);
    for (const auto* facts : {&firstFacts, &secondFacts}) {
        ASSERT_EQ(facts->size(), 5u + kDescribers);
        // No targets are set, so control comes first. Its 404 comes from the server having no
        // route for that path.
        EXPECT_TRUE(MatchesWithTimes((*facts)[0].second, "head 127.0.0.1 via sockets: 404 in {ms}, http/1.1"));
        // The quick extra, the last one set, still answers even though the 24 before it block.
        EXPECT_EQ((*facts)[facts->size() - 2].second, "answered");
        // Routes is the second fact, and it must have been written even while the pool was busy.
        EXPECT_NE((*facts)[1].second.find("ipv4 default route: "), std::string::npos);
        EXPECT_TRUE(MatchesWithTimes(facts->back().second, "{ms}, stopped at the 1 s bound"));
    }
}

// The bound test runs with 1 target and with 8, named "1Targets" and "8Targets".
INSTANTIATE_TEST_SUITE_P(Targets, NetworkProbeAtTheBound, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Targets"; });

}  // namespace
}  // namespace Quillnote::Html::Mac

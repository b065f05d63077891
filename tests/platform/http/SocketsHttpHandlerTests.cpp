/*
 * Tests SocketsHttpHandler over plain HTTP against an in-process TestHttpServer: body framing,
 * connection reuse, connect timeouts, cancellation, broken bodies, redirects, how requests are
 * written, response headers, disposal and concurrent requests. Failures are captured as
 * exception_ptr by ErrorOf and inspected through the Errors helpers. The socket-level cause is
 * read from the innermost exception of the chain, while the outer one is the HttpRequestException
 * the caller sees.
 */
#include "platform/http/ByteArrayContent.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketException.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Async.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/TestHttpServer.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;
using namespace Quillnote::Testing;

namespace {

// Returns null when the innermost exception is not a SocketException, so callers ASSERT on it
// before use.
const SocketException* InnerSocketError(const std::exception_ptr& error) {
    return dynamic_cast<const SocketException*>(Errors::Get(Errors::Innermost(error)));
}

}  // namespace

struct FramingCase {
    const char* name;
    bool chunked;
    bool http10;
};

// Without PrintTo gtest would print the case as raw bytes in failure messages; this prints its
// name.
void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class SocketsHttpHandlerFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(SocketsHttpHandlerFramingTest, BodyArrivesWholeAndTheServersVersionIsReported) {
    const auto& c = GetParam();
    TestHttpServer server;
    // Larger than the read-ahead buffer, so that the buffer wraps around.
    std::string body = PatternBody(3 * 1024 * 1024 + 123);
    auto response = TestResponse::Ok(body);
    if (c.chunked) response.Framing = TestResponse::BodyFraming::Chunked;
    // An HTTP/1.0 response cannot be chunked, so its body runs until the server closes the
    // connection.
    if (c.http10) {
        response.Http10 = true;
        response.Framing = TestResponse::BodyFraming::CloseDelimited;
    }
    server.Route("/file", response);
    SocketsHttpHandler handler;

    auto received = Send(handler, HttpMethod::Get(), server.Url("/file"));
    EXPECT_EQ(received->StatusCode(), 200);
    EXPECT_EQ(received->ReasonPhrase(), "OK");
    EXPECT_EQ(received->Version(), c.http10 ? HttpVersion::Version10() : HttpVersion::Version11());
    std::optional<int64_t> announced;
    // Only length framing announces a size; chunked and close-delimited bodies report no
    // ContentLength.
    if (!c.chunked && !c.http10) announced = static_cast<int64_t>(body.size());
    EXPECT_EQ(received->Content()->ContentLength(), announced);
    // EXPECT_TRUE keeps a failure from printing two multi-megabyte strings.
    EXPECT_TRUE(ReadBody(*received) == body);
}

INSTANTIATE_TEST_SUITE_P(Framings, SocketsHttpHandlerFramingTest,
                         ::testing::Values(FramingCase{"length", false, false}, FramingCase{"chunked", true, false},
                                           FramingCase{"closeDelimited", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Connection count traced: /a, /head and /a share connection 1. /close ends it with a close
// header, so /quiet opens connection 2. /quiet drops that connection silently, so the last /a
// needs connection 3.
TEST(SocketsHttpHandlerTest, KeepAliveConnectionsAreReusedUnlessClosed) {
    TestHttpServer server;
    server.Route("/a", TestResponse::Ok("first"));
    auto head = TestResponse::Ok(std::string(1000, 'h'));
    server.Route("/head", head);
    auto closing = TestResponse::Ok("closing");
    closing.Close = true;
    server.Route("/close", closing);
    auto quiet = TestResponse::Ok("quiet");
    quiet.CloseQuietly = true;
    server.Route("/quiet", quiet);
    SocketsHttpHandler handler;

    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/a"))), "first");
    auto headResponse = Send(handler, HttpMethod::Head(), server.Url("/head"));
    // HEAD reports the length a GET would get, but no bytes follow. The handler must not wait for
    // 1000 body bytes, or the next request on the connection could not proceed.
    EXPECT_EQ(headResponse->Content()->ContentLength(), 1000);
    EXPECT_EQ(ReadBody(*headResponse), "");
    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/a"))), "first");
    EXPECT_EQ(server.ConnectionCount(), 1);

    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/close"))), "closing");
    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/quiet"))), "quiet");
    EXPECT_EQ(server.ConnectionCount(), 2);
    // The server closed that one without saying so: the next request needs a new connection.
    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/a"))), "first");
    EXPECT_EQ(server.ConnectionCount(), 3);
}

TEST(SocketsHttpHandlerTest, RefusedConnectionIsAnHttpRequestErrorWithTheSocketCode) {
    int port = TestHttpServer::UnusedPort();
    SocketsHttpHandler handler;

    auto error = ErrorOf([&] { Send(handler, HttpMethod::Get(), "http://127.0.0.1:" + std::to_string(port) + "/"); });
    ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
    EXPECT_NE(Errors::Message(error).find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    auto* socketError = InnerSocketError(error);
    ASSERT_NE(socketError, nullptr);
    EXPECT_EQ(socketError->ErrorCodeName(), "ConnectionRefused");
}

TEST(SocketsHttpHandlerTest, ConnectTimeoutEndsAConnectThatHangs) {
    // A listener whose accept queue is full drops further connection attempts, so they hang.
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    // With a backlog of 0, sockets are connected until one fails to connect within 200 ms. There
    // are at most eight tries, and the socket that hangs is kept so that its attempt stays
    // pending.
    acceptor.listen(0);
    endpoint = acceptor.local_endpoint();
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
    for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<asio::ip::tcp::socket>(io);
        bool connected = false;
        socket->async_connect(endpoint, [&](const boost::system::error_code& e) { connected = !e; });
        // run_for stops the context when it returns, so restart is needed before it can run again.
        io.run_for(std::chrono::milliseconds(200));
        io.restart();
        fillers.push_back(std::move(socket));
        if (!connected) break;
    }
    SocketsHttpHandler handler;
    handler.SetConnectTimeout(TimeSpan::FromMilliseconds(300));

    auto watch = Stopwatch::StartNew();
    auto error = ErrorOf([&] { Send(handler, HttpMethod::Get(), "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/"); });
    // The 3 s bound is far above the 300 ms timeout but well below an operating system's own
    // connect timeout.
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromSeconds(3));
    ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
    auto* socketError = InnerSocketError(error);
    ASSERT_NE(socketError, nullptr) << Errors::ToString(error);
    EXPECT_EQ(socketError->ErrorCodeName(), "TimedOut");
}

TEST(SocketsHttpHandlerTest, TokenCancelsTheWaitForTheHeaderAndClosesTheConnection) {
    TestHttpServer server;
    auto silent = TestResponse::Ok("never");
    // The server is told to hold the headers back, so only the token's 200 ms can end the wait.
    silent.DelayBeforeHeaders = std::chrono::milliseconds(-1);
    server.Route("/silent", silent);
    SocketsHttpHandler handler;
    CancellationTokenSource source(TimeSpan::FromMilliseconds(200));

    auto watch = Stopwatch::StartNew();
    auto error = ErrorOf([&] { Send(handler, HttpMethod::Get(), server.Url("/silent"), source.Token()); });
    EXPECT_TRUE(Errors::Is<OperationCanceledException>(error)) << Errors::ToString(error);
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromSeconds(3));
    // Eventually polls, because the close reaches the server asynchronously; a count of 1 shows
    // the connection was closed, not put back for reuse.
    EXPECT_TRUE(Eventually([&] { return server.ClosedByClientCount() == 1; }));
}

TEST(SocketsHttpHandlerTest, ReadHonoursItsTokenAndDisposingAnUnreadBodyClosesTheConnection) {
    TestHttpServer server;
    auto stalled = TestResponse::Ok(PatternBody(100000));
    // After 1000 bytes the server stops writing but keeps the connection open.
    stalled.StallAfter = 1000;
    server.Route("/stall", stalled);
    server.Route("/next", TestResponse::Ok("next"));
    SocketsHttpHandler handler;

    auto response = Send(handler, HttpMethod::Get(), server.Url("/stall"));
    auto stream = Await(response->Content()->ReadAsStreamAsync());
    uint8_t buffer[8192];
    int received = 0;
    while (received < 1000) received += Await(stream->ReadAsync(buffer, sizeof buffer, {}));
    EXPECT_EQ(received, 1000);

    CancellationTokenSource source(TimeSpan::FromMilliseconds(200));
    auto error = ErrorOf([&] { Await(stream->ReadAsync(buffer, sizeof buffer, source.Token())); });
    EXPECT_TRUE(Errors::Is<OperationCanceledException>(error)) << Errors::ToString(error);

    // The rest of the body was never read, so the connection cannot be reused: it is closed, and
    // /next opens connection 2. ReadAsync on the disposed stream throws at once rather than
    // through its task.
    response->Dispose();
    EXPECT_THROW(stream->ReadAsync(buffer, sizeof buffer, {}), ObjectDisposedException);
    EXPECT_TRUE(Eventually([&] { return server.ClosedByClientCount() == 1; }));
    EXPECT_EQ(ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/next"))), "next");
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST(SocketsHttpHandlerTest, ConnectionLostInTheBodyFailsTheReadAfterTheBytesThatCame) {
    TestHttpServer server;
    auto dropped = TestResponse::Ok(PatternBody(20000));
    // 20000 bytes announced, 5000 sent before the drop: 20000 - 5000 = 15000, the number in the
    // message.
    dropped.DropAfter = 5000;
    server.Route("/drop", dropped);
    SocketsHttpHandler handler;

    auto response = Send(handler, HttpMethod::Get(), server.Url("/drop"));
    auto stream = Await(response->Content()->ReadAsStreamAsync());
    uint8_t buffer[8192];
    int received = 0;
    auto error = ErrorOf([&] {
        // Reads until end of body or an exception; received keeps the bytes counted before the
        // failure.
        for (int count; (count = Await(stream->ReadAsync(buffer, sizeof buffer, {}))) > 0;) received += count;
    });
    EXPECT_EQ(received, 5000);
    ASSERT_TRUE(Errors::Is<IOException>(error)) << Errors::ToString(error);
    EXPECT_EQ(Errors::Message(error), "The response ended prematurely, with at least 15000 additional bytes expected.");
}

// /a sends a relative Location with a query string, which the route matches exactly; /b?x=1 sends
// an absolute one. The response's RequestMessage names the final URI, not /a.
TEST(SocketsHttpHandlerTest, RedirectsAreFollowedAndTheRequestNamesTheUriThatAnswered) {
    TestHttpServer server;
    auto toB = TestResponse::WithStatus(302, "Found");
    toB.Headers = {{"Location", "/b?x=1"}};
    server.Route("/a", toB);
    auto toC = TestResponse::WithStatus(301, "Moved Permanently");
    toC.Headers = {{"Location", server.Url("/c")}};
    server.Route("/b?x=1", toC);
    server.Route("/c", TestResponse::Ok("done"));
    auto seeOther = TestResponse::WithStatus(303, "See Other");
    seeOther.Headers = {{"Location", "/c"}};
    server.Route("/post", seeOther);
    SocketsHttpHandler handler;

    auto response = Send(handler, HttpMethod::Get(), server.Url("/a"));
    EXPECT_EQ(response->StatusCode(), 200);
    EXPECT_EQ(ReadBody(*response), "done");
    EXPECT_EQ(response->RequestMessage()->RequestUri()->AbsoluteUri(), server.Url("/c"));

    // A 303 after a POST is followed as a GET to /c with no body.
    auto post = std::make_shared<HttpRequestMessage>(HttpMethod::Post(), server.Url("/post"));
    post->SetContent(std::make_shared<ByteArrayContent>(std::string("form")));
    auto afterPost = Await(handler.SendAsync(post, {}));
    EXPECT_EQ(afterPost->StatusCode(), 200);
    auto last = server.Requests().back();
    EXPECT_EQ(last.Method, "GET");
    EXPECT_EQ(last.Target, "/c");
    EXPECT_EQ(last.Body, "");
}

// The original request plus 3 followed redirects makes 4 requests to /loop, and the fourth 302 is
// returned. With redirects off exactly one more request is made, for 5 in all.
TEST(SocketsHttpHandlerTest, RedirectsBeyondTheLimitOrSwitchedOffAreReturnedAsTheyAre) {
    TestHttpServer server;
    auto loop = TestResponse::WithStatus(302, "Found");
    loop.Headers = {{"Location", "/loop"}};
    server.Route("/loop", loop);

    SocketsHttpHandler limited;
    limited.SetMaxAutomaticRedirections(3);
    EXPECT_EQ(Send(limited, HttpMethod::Get(), server.Url("/loop"))->StatusCode(), 302);
    EXPECT_EQ(server.RequestCount("/loop"), 4);

    SocketsHttpHandler unfollowed;
    unfollowed.SetAllowAutoRedirect(false);
    auto response = Send(unfollowed, HttpMethod::Get(), server.Url("/loop"));
    EXPECT_EQ(response->StatusCode(), 302);
    EXPECT_EQ(response->Headers().GetJoined("Location"), "/loop");
    EXPECT_EQ(server.RequestCount("/loop"), 5);
}

TEST(SocketsHttpHandlerTest, RequestGoesOutWithItsHeadersBodyAndHost) {
    TestHttpServer server;
    server.Route("/upload", TestResponse::Ok("ok"));
    SocketsHttpHandler handler;
    // The method is given in lower case and must reach the wire as "POST".
    auto request = std::make_shared<HttpRequestMessage>(HttpMethod("post"), server.Url("/upload"));
    request->Headers().Add("X-Trace", std::vector<std::string>{"1", "2"});
    auto content = std::make_shared<ByteArrayContent>(std::string("hello"));
    content->Headers().Add("Content-Type", "text/plain");
    request->SetContent(content);

    EXPECT_EQ(Await(handler.SendAsync(request, {}))->StatusCode(), 200);
    auto received = server.Requests().back();
    EXPECT_EQ(received.Method, "POST");
    EXPECT_EQ(received.Body, "hello");
    // Content-Length comes from the 5 content bytes. X-Trace's two values are joined by ", ", Host
    // carries the port, and no Accept-Encoding is sent.
    EXPECT_EQ(received.Header("Content-Length"), "5");
    EXPECT_EQ(received.Header("Content-Type"), "text/plain");
    EXPECT_EQ(received.Header("X-Trace"), "1, 2");
    EXPECT_EQ(received.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(received.Header("Accept-Encoding"), "");
}

TEST(SocketsHttpHandlerTest, HeaderValueWithALineBreakIsNeverSent) {
    TestHttpServer server;
    server.Route("/", TestResponse::Ok("ok"));
    SocketsHttpHandler handler;
    auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server.Url("/"));
    // TryAddWithoutValidation lets the line break into the headers. The send still fails with
    // HttpRequestException before the server receives anything.
    request->Headers().TryAddWithoutValidation("X-Note", "a\r\nInjected: yes");

    auto error = ErrorOf([&] { Await(handler.SendAsync(request, {})); });
    EXPECT_TRUE(Errors::Is<HttpRequestException>(error));
    EXPECT_TRUE(server.Requests().empty());
}

TEST(SocketsHttpHandlerTest, ResponseHeadersAreSplitAndTheBodyIsNotDecoded) {
    TestHttpServer server;
    // The body opens with gzip's magic bytes and is labelled gzip, yet it must come back byte for
    // byte, not decompressed.
    auto gzipped = TestResponse::Ok(std::string("\x1f\x8b\x08 not really gzip", 20));
    gzipped.Headers = {{"Content-Type", "application/zip"}, {"Content-Encoding", "gzip"}, {"X-Cache", "HIT"}, {"Server", "test"}};
    server.Route("/gz", gzipped);
    server.Route("/unknown", TestResponse::WithStatus(599, ""));
    server.Route("/bare", TestResponse::WithStatus(500, ""));
    server.Route("/gone", TestResponse::WithStatus(404, "Gone Fishing"));
    SocketsHttpHandler handler;

    auto response = Send(handler, HttpMethod::Get(), server.Url("/gz"));
    const auto& content = response->Content();
    // Content headers are found regardless of case and live on the content, not on the response's
    // own headers.
    EXPECT_EQ(content->Headers().GetJoined("content-type"), "application/zip");
    EXPECT_EQ(content->Headers().GetJoined("Content-Encoding"), "gzip");
    EXPECT_FALSE(response->Headers().Contains("Content-Type"));
    EXPECT_EQ(response->Headers().GetJoined("x-cache"), "HIT");
    EXPECT_EQ(response->Headers().GetJoined("Server"), "test");
    EXPECT_EQ(ReadBody(*response), std::string("\x1f\x8b\x08 not really gzip", 20));

    // 599 has no standard phrase and the server sent none, so it stays empty. 500 with an empty
    // phrase gets the standard one filled in, and a phrase the server sent is kept as it is.
    EXPECT_EQ(Send(handler, HttpMethod::Get(), server.Url("/unknown"))->ReasonPhrase(), "");
    EXPECT_EQ(Send(handler, HttpMethod::Get(), server.Url("/bare"))->ReasonPhrase(), "Internal Server Error");
    EXPECT_EQ(Send(handler, HttpMethod::Get(), server.Url("/gone"))->ReasonPhrase(), "Gone Fishing");
}

TEST(SocketsHttpHandlerTest, DisposalEndsRequestsAndBodiesInFlight) {
    TestHttpServer server;
    auto silent = TestResponse::Ok("never");
    silent.DelayBeforeHeaders = std::chrono::milliseconds(-1);
    server.Route("/silent", silent);
    auto stalled = TestResponse::Ok(PatternBody(10000));
    stalled.StallAfter = 10;
    server.Route("/stall", stalled);
    auto handler = std::make_shared<SocketsHttpHandler>();

    auto response = Send(*handler, HttpMethod::Get(), server.Url("/stall"));
    auto stream = Await(response->Content()->ReadAsStreamAsync());
    uint8_t buffer[8192];
    int received = 0;
    while (received < 10) received += Await(stream->ReadAsync(buffer, sizeof buffer, {}));
    // A read waits on the stalled body while a send waits for headers that never come. Eventually
    // makes sure /silent reached the server before Dispose runs.
    auto waitingRead = stream->ReadAsync(buffer, sizeof buffer, {});
    auto waitingSend = handler->SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server.Url("/silent")), {});
    ASSERT_TRUE(Eventually([&] { return server.RequestCount("/silent") == 1; }));

    handler->Dispose();
    // After Dispose the pending send is canceled, the pending read fails with
    // ObjectDisposedException, and a new send is refused the same way.
    EXPECT_TRUE(Errors::Is<OperationCanceledException>(ErrorOf([&] { Await(waitingSend); })));
    EXPECT_TRUE(Errors::Is<ObjectDisposedException>(ErrorOf([&] { Await(waitingRead); })));
    EXPECT_TRUE(Errors::Is<ObjectDisposedException>(ErrorOf([&] { Send(*handler, HttpMethod::Get(), server.Url("/stall")); })));
}

TEST(SocketsHttpHandlerTest, ConcurrentRequestsEachGetTheirOwnBody) {
    TestHttpServer server;
    constexpr int kRequests = 8;
    for (int i = 0; i < kRequests; ++i) {
        // Each body differs in length by one byte, so a body delivered to the wrong request fails
        // the comparison; the server writes each in 4096-byte pieces.
        auto response = TestResponse::Ok(PatternBody(200000 + i));
        response.WriteSize = 4096;
        server.Route("/f" + std::to_string(i), response);
    }
    SocketsHttpHandler handler;
    std::vector<Task<std::string>> bodies;
    for (int i = 0; i < kRequests; ++i)
        bodies.push_back(Async::Run([&, i] { return ReadBody(*Send(handler, HttpMethod::Get(), server.Url("/f" + std::to_string(i)))); }));
    for (int i = 0; i < kRequests; ++i) EXPECT_TRUE(Await(bodies[i]) == PatternBody(200000 + i)) << "request " << i;
}

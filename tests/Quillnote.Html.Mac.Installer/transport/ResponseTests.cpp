// Responses through the real URL-loading layer: when the sender gets them, what they carry.
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/http/HttpContent.h"
#include "platform/runtime/Stream.h"
#include "tests/support/ContentEncoder.h"
#include "tests/support/Eventually.h"

#include <gmock/gmock.h>

#include <thread>

namespace Quillnote::Html::Mac::Testing {
namespace {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Platform::Http::HttpMethod;
using Platform::Http::HttpRequestMessage;
using Platform::Http::HttpVersion;
using Quillnote::Testing::Await;
using Quillnote::Testing::Eventually;
using Quillnote::Testing::TestResponse;

// Byte i is the low 8 bits of i*131 + i/512. For example, byte 1 is 131, and byte 512 is (67072 +
// 1) mod 256 = 1. Any byte out of place or missing makes the exact comparison fail.
std::string Binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    return bytes;
}

// The body is 300 KiB (307200 bytes), served by nginx. The response reports version 1.1 and
// carries the full length, even though nginx's /protocol reports HTTP/2.0 for the same handler.
TEST_F(TransportTest, ServesABodyOverHttp2AsAnHttp11ResponseWithItsLength) {
    const std::string package = Binary(300 * 1024);
    nginx_->AddFile("package.qnpkg", package);
    auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url("/package.qnpkg"));
    auto response = Send(request);
    EXPECT_EQ(response->StatusCode(), 200);
    EXPECT_EQ(response->ReasonPhrase(), "OK");
    EXPECT_EQ(response->Version(), HttpVersion::Version11());
    // The response refers back to the very request object that was sent.
    EXPECT_EQ(response->RequestMessage(), request);
    EXPECT_EQ(response->Content()->ContentLength(), static_cast<int64_t>(package.size()));
    EXPECT_EQ(ReadBody(response), package);
    // nginx spoke HTTP/2 all the same.
    EXPECT_EQ(ReadBody(Get(nginx_->Url("/protocol"))), "HTTP/2.0");
    // After both bodies are read to their ends, no data task is left in flight.
    EXPECT_TRUE(handler_->InflightTasks().empty());
}

TEST_F(TransportTest, TheSenderGetsTheResponseWithTheFirstBodyBytesNotWithTheHeaders) {
    // Headers, then silence: the platform has told the response, the sender still waits.
    auto headersOnly = TestResponse::Ok(std::string(12, 'h'));
    // StallAfter of 0: the server sends the headers and then none of the 12 body bytes.
    headersOnly.StallAfter = 0;
    server_->Route("/headers-only", headersOnly);
    UrlSessionHandler::ResponseTask sent;
    auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/headers-only"));
    // NewTask captures the data task that this SendAsync call puts in flight, so the test can see
    // when the platform gets the response on it.
    auto task = NewTask(*handler_, [&] { sent = handler_->SendAsync(request, {}); });
    ASSERT_NE(task, nullptr);
    // The task already holds the platform's response. Yet 100 ms later the send has not completed
    // and the task is still in flight, because the sender waits for body bytes.
    ASSERT_TRUE(Eventually([&] { return task->response() != nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(sent.IsCompleted());
    EXPECT_EQ(handler_->InflightTasks().size(), 1u);

    // A body that trickles in over a second, handed over before its end arrives.
    auto slow = TestResponse::Ok("aaaabbbbcccc");
    // At 12 bytes per second the body takes about a second. Get returns before that, so the
    // stream's Length (the bytes added so far) is below 12, and it reaches 12 once ReadBody has
    // read to the end.
    slow.BytesPerSecond = 12;
    server_->Route("/slow", slow);
    auto slowResponse = Get(server_->Url("/slow"));
    auto slowStream = Await(slowResponse->Content()->ReadAsStreamAsync());
    EXPECT_LT(slowStream->Length(), 12);
    EXPECT_EQ(ReadBody(slowResponse), "aaaabbbbcccc");
    EXPECT_EQ(slowStream->Length(), 12);
}

// A HEAD request reports the file's Content-Length of 10 but has no body. The 204, sent with no
// body framing, has no length header at all. Both reach the sender with no body bytes and read as
// empty.
TEST_F(TransportTest, AResponseWithoutABodyReachesTheSenderWhenItsTaskEnds) {
    auto noContent = TestResponse::WithStatus(204, "No Content");
    noContent.Framing = TestResponse::BodyFraming::None;
    server_->Route("/empty", noContent);
    server_->Route("/file", TestResponse::Ok("0123456789"));
    struct Case {
        const char* name;
        HttpMethod method;
        const char* target;
        int status;
        std::optional<std::string> length;
    };
    const Case cases[] = {
        {"HEAD", HttpMethod::Head(), "/file", 200, "10"},
        {"204", HttpMethod::Get(), "/empty", 204, std::nullopt},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        auto response = Send(std::make_shared<HttpRequestMessage>(scenario.method, server_->Url(scenario.target)));
        EXPECT_EQ(response->StatusCode(), scenario.status);
        // HeaderValue looks in the message headers and in the content headers, so either place
        // satisfies the check.
        EXPECT_EQ(HeaderValue(response, "Content-Length"), scenario.length);
        EXPECT_EQ(ReadBody(response), "");
    }
}

TEST_F(TransportTest, ADecodedBodyArrivesWithoutTheHeadersThatDescribedTheEncodedOne) {
    const std::string text(5000, 'q');
    const std::string gzipped = Quillnote::Testing::ContentEncoder::Encode(text, "gzip");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool keepSwitch;
        std::optional<std::string> encoding;
        std::optional<std::string> length;
        std::string delivered;
    };
    // The gzip size, which stops describing the body once the platform has decoded it.
    const std::string encodedLength = std::to_string(gzipped.size());
    const std::string deflated = Quillnote::Testing::ContentEncoder::Encode(text, "deflate");
    // gzip headers are removed after decoding, even when their names are in odd case, unless the
    // switch keeps them. identity and a missing encoding leave the body and headers alone. x-gzip
    // and x-deflate are not decoded, so the body and headers come through as sent.
    const Case cases[] = {
        {"gzip, names in odd case", {{"CONTENT-ENCODING", "gzip"}, {"content-length", encodedLength}}, gzipped, false,
         std::nullopt, std::nullopt, text},
        {"gzip, kept by the switch", {{"Content-Encoding", "gzip"}, {"Content-Length", encodedLength}}, gzipped, true,
         "gzip", encodedLength, text},
        {"identity", {{"Content-Encoding", "identity"}, {"Content-Length", "5000"}}, text, false, "identity", "5000", text},
        {"no encoding", {{"Content-Length", "5000"}}, text, false, std::nullopt, "5000", text},
        // Aliases the platform does not decode: the body as sent, described by its headers.
        {"x-gzip", {{"Content-Encoding", "x-gzip"}, {"Content-Length", encodedLength}}, gzipped, false, "x-gzip",
         encodedLength, gzipped},
        {"x-deflate", {{"Content-Encoding", "x-deflate"}, {"Content-Length", std::to_string(deflated.size())}}, deflated,
         false, "x-deflate", std::to_string(deflated.size()), deflated},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        auto answer = TestResponse::Ok(scenario.body);
        answer.Headers = scenario.headers;
        server_->Route("/coded", answer);
        // The switch is on only for the case that asks for it, and it goes off again when keep is
        // destroyed at the end of that iteration.
        std::optional<ScopedSwitch> keep;
        if (scenario.keepSwitch) keep.emplace(UrlSessionHandler::KeepHeadersAfterDecompressionSwitch);
        auto response = Get(server_->Url("/coded"));
        EXPECT_EQ(HeaderValue(response, "Content-Encoding"), scenario.encoding);
        EXPECT_EQ(HeaderValue(response, "Content-Length"), scenario.length);
        // Content headers stay on the content, not on the message.
        EXPECT_FALSE(response->Headers().Contains("Content-Length"));
        EXPECT_TRUE(ReadBody(response) == scenario.delivered);
    }

    // nginx compressing on the fly: no length, so the downloader shows no progress for it.
    nginx_->AddFile("notes.txt", text);
    auto response = Get(nginx_->Url("/notes.txt"));
    // nginx compresses this file as it sends it, so there is no length and no Content-Encoding
    // header once the body has been decoded.
    EXPECT_EQ(response->Content()->ContentLength(), std::nullopt);
    EXPECT_EQ(HeaderValue(response, "Content-Encoding"), std::nullopt);
    EXPECT_EQ(ReadBody(response), text);
}

TEST_F(TransportTest, SetCookieListsTheCookiesTheSessionsStoreHoldsForTheUrl) {
    // Runs once over HTTP/2 and once over HTTP/1.1, each against its own nginx built with the
    // fixture's certificate options.
    for (bool http2 : {true, false}) {
        SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
        auto options = NginxOptions();
        options.Http2 = http2;
        Quillnote::Testing::NginxServer nginx(options);
        auto response = Get(nginx.Url("/cookies"));
        std::vector<std::string> cookies;
        // The values are the store's format, with Path, Domain and Version added. The regex
        // accepts any Expires date, because that value depends on when the test runs.
        response->Headers().TryGetValues("Set-Cookie", cookies);
        // Not the lines as sent: the store's view, for this URL (elsewhere=4 is for /other).
        EXPECT_THAT(cookies, ::testing::UnorderedElementsAre(
                                 "plain=1; Path=/; Domain=127.0.0.1; Version=0",
                                 ::testing::MatchesRegex("aged=2; Path=/; Domain=127\\.0\\.0\\.1; Version=0; Discard; "
                                                         "Expires=[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                         "[0-9:]{8} GMT; Max-Age=3600; httponly"),
                                 "secure=3; Path=/; Domain=127.0.0.1; Version=0; Comment=kept; Secure"));
        // Set-Cookie sits only in the message headers, never in the content headers.
        EXPECT_FALSE(response->Content()->Headers().Contains("Set-Cookie"));
    }

    // A header named in another case is no Set-Cookie line to leave out.
    auto lower = TestResponse::Ok("x");
    // The test server sends the name in lower case, and its value still reaches the message
    // headers.
    lower.Headers = {{"set-cookie", "a=1"}};
    server_->Route("/lower", lower);
    auto plain = Get(server_->Url("/lower"));
    std::vector<std::string> values;
    ASSERT_TRUE(plain->Headers().TryGetValues("set-cookie", values));
    EXPECT_THAT(values, ::testing::Contains("a=1"));
}

// For each redirect code, the request's RequestUri ends up as /method, the URL that answered, and
// that URL echoes GET. A request sent straight to /method keeps its URL.
TEST_F(TransportTest, AFollowedRedirectNamesTheUrlThatAnswered) {
    for (const char* code : {"301", "302", "307", "308"}) {
        auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url(std::string("/redirect/") + code));
        auto response = Send(request);
        EXPECT_EQ(response->StatusCode(), 200) << code;
        EXPECT_EQ(request->RequestUri()->AbsoluteUri(), nginx_->Url("/method")) << code;
        EXPECT_EQ(ReadBody(response), "GET") << code;
    }
    auto direct = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), nginx_->Url("/method"));
    Send(direct);
    EXPECT_EQ(direct->RequestUri()->AbsoluteUri(), nginx_->Url("/method"));
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Testing

// What a request becomes on the wire (method, headers, body), its proxy, and the delegate's
// answers that no server brings about (a response that is not HTTP, a cache proposal).
#include "platform/http/HttpRequestException.h"
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/foundation/NSCachedURLResponse.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/http/ByteArrayContent.h"
#include "platform/http/HttpContent.h"
#include "platform/http/StreamContent.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Uri.h"
#include "tests/platform/http/support/FixedWebProxy.h"
#include "tests/support/Eventually.h"
#include "tests/support/TinyproxyServer.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Testing {
namespace {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Platform::Http::ByteArrayContent;
using Platform::Http::HttpMethod;
using Platform::Http::HttpRequestException;
using Platform::Http::HttpRequestMessage;
using Platform::Http::StreamContent;
using Platform::Http::Testing::FixedWebProxy;
using Quillnote::Testing::Await;
using Quillnote::Testing::TestRequest;
using Quillnote::Testing::TestResponse;

// A stream that cannot seek, so its content has no length.
class PipeStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Overriding only CanSeek is enough for the body to go out chunked, as the last case checks.
    bool CanSeek() const override { return false; }
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every case sends a PUT with the same headers. The checks cover how multi-valued headers are
// joined, which value wins for a header set on both request and content, the body, whether it went
// chunked, and that no Cookie header is added.
TEST_F(TransportTest, SendsTheMethodHeadersAndBodyAsTheMessageHasThem) {
    server_->Route("/echo", TestResponse::Ok("ok"));
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Platform::Http::HttpContent>()> content;
        std::string body;
        bool chunked;
    };
    const Case cases[] = {
        {"no content", [] { return nullptr; }, "", false},
        {"bytes of known length", [] { return std::make_shared<ByteArrayContent>("known length"); }, "known length", false},
        {"a seekable stream read to its end",
         [] {
             // The position is set to 11, the end of "whole again". The server still gets all 11
             // bytes, so a seekable stream's body is sent from its start, not from its current
             // position.
             auto stream = std::make_shared<MemoryStream>(Bytes("whole again"));
             stream->SetPosition(11);
             return std::make_shared<StreamContent>(stream);
         },
         "whole again", false},
        {"a stream without length", [] { return std::make_shared<StreamContent>(std::make_shared<PipeStream>(Bytes("streamed body"))); },
         "streamed body", true},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // The method is given in lower case and arrives as "PUT".
        auto request = std::make_shared<HttpRequestMessage>(HttpMethod("put"), server_->Url("/echo"));
        // Two values reach the server joined by a bare comma, as "a,b".
        request->Headers().TryAddWithoutValidation("X-Several", std::vector<std::string>{"a", "b"});
        // User-Agent values are joined with a space instead, giving "Quillnote/1.0 (Mac)".
        request->Headers().TryAddWithoutValidation("User-Agent", std::vector<std::string>{"Quillnote/1.0", "(Mac)"});
        // When the request has content, the content's value wins for a header present on both;
        // without content, the request's value is sent.
        request->Headers().TryAddWithoutValidation("X-Both", "from the request");
        if (auto content = scenario.content()) {
            content->Headers().TryAddWithoutValidation("X-Both", "from the content");
            content->Headers().TryAddWithoutValidation("Content-Type", "text/plain");
            request->SetContent(content);
        }
        EXPECT_EQ(Send(request)->StatusCode(), 200);
        const TestRequest received = server_->Requests().back();
        EXPECT_EQ(received.Method, "PUT");
        EXPECT_EQ(received.Header("X-Several"), "a,b");
        EXPECT_EQ(received.Header("User-Agent"), "Quillnote/1.0 (Mac)");
        // Calling content() again builds new content, used only to tell the no-content case apart.
        EXPECT_EQ(received.Header("X-Both"), scenario.content() ? "from the content" : "from the request");
        EXPECT_EQ(received.Body, scenario.body);
        // Only content of unknown length goes chunked; the others arrive with no Transfer-Encoding
        // header.
        EXPECT_EQ(received.Header("Transfer-Encoding"), scenario.chunked ? "chunked" : "");
        // No Cookie header is sent, even though each handler has a cookie store.
        EXPECT_EQ(received.Header("Cookie"), "");
    }
}

// The message's own checks let a line break through TryAddWithoutValidation; the URL-loading
// layer refuses the request before a connection is made.
TEST_F(TransportTest, AHeaderValueWithALineBreakFailsTheSenderWithAnArgumentErrorAndSendsNothing) {
    // Each case fails with ArgumentException whose ParamName is "request" and whose message quotes
    // the offending header name. No task is left in the table, and the check after the loop shows
    // the server never saw a connection.
    server_->Route("/echo", TestResponse::Ok("ok"));
    for (bool onContent : {false, true}) {
        SCOPED_TRACE(onContent ? "content header" : "request header");
        auto request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/echo"));
        if (onContent) {
            request->SetContent(std::make_shared<ByteArrayContent>("body"));
            request->Content()->Headers().TryAddWithoutValidation("Content-Type", "text/plain\r\nX-Injected: yes");
        } else {
            request->Headers().TryAddWithoutValidation("X-Test", "a\r\nX-Injected: yes");
        }
        // SendAsync itself does not throw; the error comes out of Await.
        auto sent = handler_->SendAsync(request, {});
        try {
            Await(sent);
            ADD_FAILURE() << "sent";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(e.ParamName(), "request");
            EXPECT_NE(e.Message().find(onContent ? "\"Content-Type\"" : "\"X-Test\""), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(handler_->InflightTasks().empty());
    }
    EXPECT_EQ(server_->ConnectionCount(), 0);
}

// The proxy dictionary given to the session: the first request decides it for every later one.
TEST_F(TransportTest, TheFirstRequestDecidesTheProxyOfEveryLaterOne) {
    namespace Keys = Platform::CFNetwork;
    server_->Route("/direct", TestResponse::Ok("answered"));
    // Sends a GET for /direct on the given host through the given handler and waits for the
    // response.
    auto send = [&](const std::shared_ptr<UrlSessionHandler>& handler, const std::string& host) {
        return Await(handler->SendAsync(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/direct", host)), {}));
    };

    auto proxied = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    // Kept to show that the first request replaces the session.
    auto before = proxied->Session();
    // A loopback port where nothing listens: the request fails at the proxy, and no name is looked up.
    int nobody = Quillnote::Testing::TestHttpServer::UnusedPort();
    // false here, where the request goes to the proxy; the next case passes true and goes direct.
    proxied->SetProxy(std::make_shared<FixedWebProxy>("http://127.0.0.1:" + std::to_string(nobody), false));
    // The request fails at the proxy, where nothing listens.
    EXPECT_THROW(send(proxied, "127.0.0.1"), HttpRequestException);
    EXPECT_NE(proxied->Session(), before);
    auto dictionary = proxied->Session()->configuration()->connectionProxyDictionary();
    ASSERT_NE(dictionary, nullptr);
    // The one http proxy address fills both the HTTP and the HTTPS entries, in exactly this key
    // order; the HTTPS host and the HTTP port are checked below.
    EXPECT_EQ(dictionary->allKeys(),
              (std::vector<std::string>{Keys::kCFNetworkProxiesHTTPEnable, Keys::kCFStreamPropertyHTTPProxyHost,
                                        Keys::kCFStreamPropertyHTTPProxyPort, Keys::kCFStreamPropertyHTTPSProxyHost,
                                        Keys::kCFStreamPropertyHTTPSProxyPort, Keys::kCFNetworkProxiesHTTPSEnable}));
    EXPECT_EQ(dictionary->stringForKey(Keys::kCFStreamPropertyHTTPSProxyHost), "127.0.0.1");
    EXPECT_EQ(dictionary->objectForKey<NSNumber>(Keys::kCFStreamPropertyHTTPProxyPort)->intValue(), nobody);
    proxied->Dispose();

    // Bypassed for the first request: no proxy at all, for every later host too.
    auto direct = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    direct->SetProxy(std::make_shared<FixedWebProxy>("http://127.0.0.1:" + std::to_string(nobody), true));
    for (const char* host : {"127.0.0.1", "localhost"}) EXPECT_EQ(ReadBody(send(direct, host)), "answered");
    ASSERT_NE(direct->Session()->configuration()->connectionProxyDictionary(), nullptr);
    EXPECT_EQ(direct->Session()->configuration()->connectionProxyDictionary()->count(), 0u);
    direct->Dispose();

    // A proxy of another scheme fails every request, and no data task is made.
    auto refused = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    // An https proxy is refused with NotSupportedException on every attempt, not only the first.
    refused->SetProxy(std::make_shared<FixedWebProxy>("https://127.0.0.1:" + std::to_string(nobody), false));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            send(refused, "127.0.0.1");
            ADD_FAILURE() << "sent through an https proxy";
        } catch (const NotSupportedException& error) {
            EXPECT_EQ(error.Message(), "The proxy scheme 'https' is not supported. Only 'http' proxies are supported.");
        }
    }
    // The two requests that arrived are the direct ones. The proxied request stopped at the proxy,
    // and the refused ones were never sent.
    EXPECT_EQ(server_->RequestCount("/direct"), 2);
    refused->Dispose();
}

// The chooser names a running proxy. The answer arrives and the proxy's log holds the server URL,
// so the request passed through it.
TEST_F(TransportTest, ARequestGoesThroughTheProxyItsChooserNames) {
    if (!Quillnote::Testing::PeerProcess::Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    Quillnote::Testing::TinyproxyServer tinyproxy;
    server_->Route("/through", TestResponse::Ok("answered"));
    handler_->SetProxy(std::make_shared<FixedWebProxy>("http://127.0.0.1:" + std::to_string(tinyproxy.Port()), false));
    EXPECT_EQ(ReadBody(Get(server_->Url("/through"))), "answered");
    EXPECT_NE(tinyproxy.Log().find(server_->Url("/through")), std::string::npos) << tinyproxy.Log();
}

// Keeps requests in flight on a route that never answers. A test can then call the session's
// delegate itself, as the platform would, on a task the handler knows.
class DirectAnswerTest : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        // A skipped base setup leaves no server to route.
        if (IsSkipped()) return;
        auto silent = TestResponse::Ok("x");
        silent.DelayBeforeHeaders = std::chrono::milliseconds(-1);
        server_->Route("/silent", silent);
    }

    // A request in flight that gets no answer from the server, and its data task.
    std::shared_ptr<NSURLSessionDataTask> InFlight(std::shared_ptr<HttpRequestMessage> request,
                                                   UrlSessionHandler::ResponseTask& sent) {
        // NewTask returns the data task that the send inside it creates; sent is written through
        // the reference.
        return NewTask(*handler_, [&] { sent = handler_->SendAsync(std::move(request), {}); });
    }

    // The session's delegate is the handler's own, so calling it directly reaches the handler's
    // callbacks.
    std::shared_ptr<NSURLSessionDataDelegate> Delegate() const {
        return std::dynamic_pointer_cast<NSURLSessionDataDelegate>(handler_->Session()->delegate());
    }
};

// The delegate allows a response that is not HTTP, but the sender fails with InvalidCastException
// and the task leaves the table. A later callback for that task finds no request and answers
// Cancel.
TEST_F(DirectAnswerTest, AResponseThatIsNotHttpFailsTheSenderAndIsStillAllowed) {
    UrlSessionHandler::ResponseTask sent;
    auto task = InFlight(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent")), sent);
    auto response = std::make_shared<NSURLResponse>(NSURL::URLWithString(server_->Url("/silent")), "text/plain", 1, "");
    std::optional<NSURLSessionResponseDisposition> answer;
    Delegate()->didReceiveResponse(handler_->Session(), task, response,
                                   NSURLSessionResponseCompletion("test", [&](auto disposition) { answer = disposition; }));
    EXPECT_EQ(answer, NSURLSessionResponseAllow);
    EXPECT_THROW(Await(sent), InvalidCastException);
    EXPECT_TRUE(handler_->InflightTasks().empty());

    // Once the request has gone, its callbacks find nothing: the response is refused.
    std::optional<NSURLSessionResponseDisposition> late;
    Delegate()->didReceiveResponse(handler_->Session(), task, response,
                                   NSURLSessionResponseCompletion("test", [&](auto disposition) { late = disposition; }));
    EXPECT_EQ(late, NSURLSessionResponseCancel);
}

// The proposed entry is handed back for a GET and for a POST without content, and null for a POST
// with content.
TEST_F(DirectAnswerTest, CachesWhatIsProposedExceptAPostWithContent) {
    auto proposed = std::make_shared<NSCachedURLResponse>(
        std::make_shared<NSURLResponse>(NSURL::URLWithString(server_->Url("/silent")), "", 1, ""), NSData::dataWithString("x"));
    auto post = std::make_shared<HttpRequestMessage>(HttpMethod::Post(), server_->Url("/silent"));
    post->SetContent(std::make_shared<ByteArrayContent>("form"));
    struct Case {
        const char* name;
        std::shared_ptr<HttpRequestMessage> request;
        bool cached;
    };
    const Case cases[] = {
        {"GET", std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent")), true},
        {"POST without content", std::make_shared<HttpRequestMessage>(HttpMethod::Post(), server_->Url("/silent")), true},
        {"POST with content", post, false},
    };
    for (const auto& scenario : cases) {
        UrlSessionHandler::ResponseTask sent;
        auto task = InFlight(scenario.request, sent);
        std::shared_ptr<NSCachedURLResponse> answer = nullptr;
        Delegate()->willCacheResponse(handler_->Session(), task, proposed,
                                      NSURLSessionCacheCompletion("test", [&](auto cached) { answer = cached; }));
        EXPECT_EQ(answer, scenario.cached ? proposed : nullptr) << scenario.name;
    }

    // A handler with caching disabled caches nothing.
    handler_->Dispose();
    handler_ = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    handler_->SetCachingDisabled(true);
    UrlSessionHandler::ResponseTask sent;
    auto task = InFlight(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), server_->Url("/silent")), sent);
    // The answer starts as the proposal, so a null afterwards shows the completion was called with
    // null.
    std::shared_ptr<NSCachedURLResponse> answer = proposed;
    Delegate()->willCacheResponse(handler_->Session(), task, proposed,
                                  NSURLSessionCacheCompletion("test", [&](auto cached) { answer = cached; }));
    EXPECT_EQ(answer, nullptr);
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Testing

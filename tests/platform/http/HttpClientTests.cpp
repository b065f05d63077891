/*
 * Tests HttpClient over stub handlers. SilentHandler never answers, so only cancellation ends its
 * task. Answering returns a fake handler that gives 200 with a fixed body read through
 * ScriptedStream. The cases cover the timeout message versus the caller's own token, buffering by
 * completion option, merging of default headers, the once-only use of a request, and disposal of
 * the handler according to ownership.
 */
#include "platform/http/ByteArrayContent.h"
#include "platform/http/HttpClient.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/TaskState.h"
#include "tests/support/Eventually.h"
#include "tests/platform/http/support/FakeHttpMessageHandler.h"
#include "tests/platform/http/support/ScriptedStream.h"

#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;
using Quillnote::Testing::Await;

namespace {

using Response = std::shared_ptr<HttpResponseMessage>;

// Never answers; its task ends cancelled when the token fires.
class SilentHandler : public HttpMessageHandler {
public:
    // The only way the task ends is the token's callback, which cancels the task with
    // TaskCanceledException.
    Task<Response> SendAsync(std::shared_ptr<HttpRequestMessage>, CancellationToken token) override {
        auto state = std::make_shared<TaskState<Response>>();
        // Each registration is stored so it lasts as long as the handler.
        registrations_.push_back(token.Register([state] {
            state->TrySetCanceled(std::make_exception_ptr(TaskCanceledException("The operation was canceled.")));
        }));
        return Task<Response>(state);
    }
    void Dispose() override {}

private:
    std::vector<CancellationTokenRegistration> registrations_;
};

std::shared_ptr<FakeHttpMessageHandler> Answering(std::string body) {
    return std::make_shared<FakeHttpMessageHandler>([body](HttpRequestMessage&, CancellationToken) {
        return FakeHttpMessageHandler::Respond(200, std::make_shared<ScriptedStream>(std::vector<std::string>{body}));
    });
}

std::shared_ptr<HttpRequestMessage> NewRequest() { return std::make_shared<HttpRequestMessage>(HttpMethod::Get(), "http://example.test/"); }

}  // namespace

// At 200 ms the client's own timeout fires, and the message states it as 0.2 seconds.
TEST(HttpClientTest, OverallTimeoutEndsTheSendWithItsOwnMessage) {
    HttpClient client(std::make_shared<SilentHandler>());
    client.SetTimeout(TimeSpan::FromMilliseconds(200));
    auto task = client.SendAsync(NewRequest());
    try {
        Await(task);
        FAIL() << "no time-out";
    } catch (const TaskCanceledException& e) {
        EXPECT_EQ(e.Message(), "The request was canceled due to the configured HttpClient.Timeout of 0.2 seconds elapsing.");
        // A TimeoutException as inner exception tells this case apart from the caller cancelling.
        EXPECT_TRUE(Errors::Is<TimeoutException>(e.InnerException()));
    }
}

TEST(HttpClientTest, CallersTokenCancelsWithoutTheTimeoutMessage) {
    HttpClient client(std::make_shared<SilentHandler>());
    // The source cancels itself after 50 ms, standing in for a caller who gives up.
    CancellationTokenSource source(TimeSpan::FromMilliseconds(50));
    auto task = client.SendAsync(NewRequest(), HttpCompletionOption::ResponseHeadersRead, source.Token());
    try {
        Await(task);
        FAIL() << "not cancelled";
    } catch (const OperationCanceledException& e) {
        // The caller's own cancellation carries no inner exception and no timeout wording.
        EXPECT_EQ(e.InnerException(), nullptr);
        EXPECT_EQ(e.Message().find("HttpClient.Timeout"), std::string::npos);
    }
}

// ResponseContentRead reads the whole body before the task completes; ResponseHeadersRead leaves
// it as an unread stream.
TEST(HttpClientTest, CompletionOptionDecidesWhetherTheBodyIsBuffered) {
    HttpClient client(Answering("the body"));
    auto buffered = Await(client.SendAsync(NewRequest(), HttpCompletionOption::ResponseContentRead));
    EXPECT_TRUE(buffered->Content()->IsBuffered());
    EXPECT_EQ(Await(buffered->Content()->ReadAsStringAsync()), "the body");

    auto streamed = Await(client.SendAsync(NewRequest(), HttpCompletionOption::ResponseHeadersRead));
    EXPECT_FALSE(streamed->Content()->IsBuffered());
}

// A default header is added only when the request lacks it, so X-Mode keeps "own".
TEST(HttpClientTest, RequestIsSentOnceAndGetsTheDefaultHeadersItLacks) {
    auto handler = Answering("");
    HttpClient client(handler);
    client.DefaultRequestHeaders().Add("User-Agent", "Quillnote/1");
    client.DefaultRequestHeaders().Add("X-Mode", "default");
    auto request = NewRequest();
    request->Headers().Add("X-Mode", "own");

    auto response = Await(client.SendAsync(request));
    // The response points back to the very request object that was sent.
    EXPECT_EQ(response->RequestMessage(), request);
    EXPECT_EQ(request->Headers().GetJoined("User-Agent"), "Quillnote/1");
    EXPECT_EQ(request->Headers().GetJoined("X-Mode"), "own");
    // A request can be sent only once, and the client's settings are frozen after its first send.
    EXPECT_THROW(Await(client.SendAsync(request)), InvalidOperationException);
    EXPECT_THROW(client.SetTimeout(TimeSpan::FromSeconds(1)), InvalidOperationException);
}

// The second constructor argument says whether the client owns the handler; both clients are
// destroyed when the block ends.
TEST(HttpClientTest, DisposesItsHandlerOnlyWhenItOwnsIt) {
    auto owned = Answering("");
    auto shared = Answering("");
    {
        HttpClient owner(owned, true);
        HttpClient borrower(shared, false);
    }
    EXPECT_TRUE(owned->IsDisposed());
    EXPECT_FALSE(shared->IsDisposed());
}

// How requests end: the caller's token, the disposal of a response or of the handler, and the
// platform's failures before and after the body began.
#include "platform/http/HttpRequestException.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/foundation/NSErrorException.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/http/HttpContent.h"
#include "platform/runtime/Stream.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Testing {
namespace {

using namespace Platform::Runtime;
using Platform::Foundation::NSErrorException;
using Platform::Foundation::NSURLSessionTaskStateCompleted;
using Platform::Http::HttpMethod;
using Platform::Http::HttpRequestException;
using Platform::Http::HttpRequestMessage;
using Quillnote::Testing::Await;
using Quillnote::Testing::Eventually;
using Quillnote::Testing::TestResponse;

// A plain GET message, for tests that call handler_->SendAsync themselves.
std::shared_ptr<HttpRequestMessage> GetRequest(const std::string& url) {
    return std::make_shared<HttpRequestMessage>(HttpMethod::Get(), url);
}

// As the tests use it, requests to this route stay in flight until a token, a disposal or the test
// ends them.
TestResponse Silent() {
    auto response = TestResponse::Ok("x");
    response.DelayBeforeHeaders = std::chrono::milliseconds(-1);
    return response;
}

// A 100000-byte body, written in pieces of the given size and stopping after the first piece. The
// client holds the headers and those first bytes, and the rest never arrives.
TestResponse StallingAfter(std::size_t bytes) {
    auto response = TestResponse::Ok(std::string(100000, 'b'));
    response.WriteSize = bytes;
    response.StallAfter = bytes;
    return response;
}

// Runs the action and returns the captured error when it has type Error. Any other std::exception,
// or no error at all, adds a non-fatal failure and returns null, so callers check the result
// before looking inside.
template <typename Error>
std::exception_ptr ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error&) {
        return std::current_exception();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        return nullptr;
    }
    ADD_FAILURE() << "no error";
    return nullptr;
}

TEST_F(TransportTest, TheCallersTokenEndsTheRequestBeforeDuringAndAfterTheHandOver) {
    server_->Route("/silent", Silent());
    server_->Route("/stall", StallingAfter(1000));

    // Cancelled already: never started, nothing left in flight.
    CancellationTokenSource before;
    // A token cancelled before SendAsync fails the send without any task entering the table.
    before.Cancel();
    auto early = handler_->SendAsync(GetRequest(server_->Url("/silent")), before.Token());
    EXPECT_THROW(Await(early), OperationCanceledException);
    EXPECT_TRUE(handler_->InflightTasks().empty());

    // While the sender waits: its wait ends, the task is cancelled.
    CancellationTokenSource during;
    auto waiting = handler_->SendAsync(GetRequest(server_->Url("/silent")), during.Token());
    // Waiting for the task to appear makes the cancel below hit a running request rather than the
    // check made at the start.
    ASSERT_TRUE(Eventually([&] { return handler_->InflightTasks().size() == 1; }));
    // The task is kept so its state can be watched after it leaves the table.
    auto task = handler_->InflightTasks().front();
    during.Cancel();
    EXPECT_THROW(Await(waiting), OperationCanceledException);
    EXPECT_TRUE(handler_->InflightTasks().empty());
    // The platform ends the cancelled task on its own schedule, hence the wait for Completed.
    EXPECT_TRUE(Eventually([&] { return task->state() == NSURLSessionTaskStateCompleted; }));

    // After the hand-over the response stays the sender's; the request leaves the table.
    CancellationTokenSource after;
    // Get returns once the headers are in, and one body read must succeed before the token is
    // cancelled.
    auto response = Get(server_->Url("/stall"), after.Token());
    auto stream = Await(response->Content()->ReadAsStreamAsync());
    std::vector<uint8_t> buffer(8192);
    EXPECT_GT(Await(stream->ReadAsync(buffer.data(), 8192, {})), 0);
    after.Cancel();
    // After the hand-over, the cancelled token leaves the status at 200 and no task in the table.
    EXPECT_TRUE(handler_->InflightTasks().empty());
    EXPECT_EQ(response->StatusCode(), 200);
    // Waits for the server to see a connection closed by the client.
    EXPECT_TRUE(Eventually([&] { return server_->ClosedByClientCount() >= 1; }));
}

// One request is still waiting for headers and one is in the middle of its body; disposing the
// handler must end both.
TEST_F(TransportTest, DisposingTheHandlerEndsEveryRequestInFlight) {
    server_->Route("/silent", Silent());
    server_->Route("/stall", StallingAfter(1000));
    auto waiting = handler_->SendAsync(GetRequest(server_->Url("/silent")), {});
    auto reading = Get(server_->Url("/stall"));
    auto stream = Await(reading->Content()->ReadAsStreamAsync());
    std::vector<uint8_t> buffer(8192);
    int read = 0;
    while (read < 1000) read += Await(stream->ReadAsync(buffer.data(), 8192, {}));
    // This read cannot finish, as the server sends nothing more.
    auto pendingRead = stream->ReadAsync(buffer.data(), 8192, {});
    // The reading request stays in the table while its body is unfinished.
    ASSERT_EQ(handler_->InflightTasks().size(), 2u);

    handler_->Dispose();
    EXPECT_THROW(Await(waiting), OperationCanceledException);
    // The pending read must end with ObjectDisposedException naming UrlSessionHandler; ErrorOf
    // reports any other outcome.
    auto disposed = ErrorOf<ObjectDisposedException>([&] { Await(pendingRead); });
    if (disposed) {
        EXPECT_EQ(dynamic_cast<const ObjectDisposedException*>(Errors::Get(disposed))->ObjectName(), "UrlSessionHandler");
    }
    EXPECT_TRUE(handler_->InflightTasks().empty());
    EXPECT_TRUE(Eventually([&] { return server_->ClosedByClientCount() >= 2; }));

    // A second Dispose does not throw.
    handler_->Dispose();
    // A request sent afterwards ends the same way.
    EXPECT_THROW(Await(handler_->SendAsync(GetRequest(server_->Url("/silent")), {})), OperationCanceledException);
}

// Separate handlers have separate sessions, so disposing handler_ leaves the other handler's body
// readable and its task still listed.
TEST_F(TransportTest, DisposingOneHandlerLeavesAnothersRequestsAlone) {
    server_->Route("/stall", StallingAfter(1000));
    auto other = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    auto theirs = Await(other->SendAsync(GetRequest(server_->Url("/stall")), {}));
    handler_->Dispose();
    auto stream = Await(theirs->Content()->ReadAsStreamAsync());
    std::vector<uint8_t> buffer(8192);
    EXPECT_GT(Await(stream->ReadAsync(buffer.data(), 8192, {})), 0);
    EXPECT_EQ(other->InflightTasks().size(), 1u);
    other->Dispose();
}

// Disposing the response takes its task out of the table at once. A read on the stream obtained
// before then fails with ObjectDisposedException.
TEST_F(TransportTest, DisposingAResponseMidBodyEndsItsRequest) {
    server_->Route("/stall", StallingAfter(1000));
    auto response = Get(server_->Url("/stall"));
    auto stream = Await(response->Content()->ReadAsStreamAsync());
    response->Dispose();
    EXPECT_TRUE(handler_->InflightTasks().empty());
    std::vector<uint8_t> buffer(8192);
    auto disposed = ErrorOf<ObjectDisposedException>([&] { Await(stream->ReadAsync(buffer.data(), 8192, {})); });
    if (disposed) {
        EXPECT_EQ(dynamic_cast<const ObjectDisposedException*>(Errors::Get(disposed))->ObjectName(),
                  "The content stream was disposed.");
    }
    EXPECT_TRUE(Eventually([&] { return server_->ClosedByClientCount() >= 1; }));
}

TEST_F(TransportTest, ThePlatformsFailureReachesTheSenderOrTheReaderOfTheBody) {
    // Nothing listens: the sender's wait fails with the platform's description.
    int port = Quillnote::Testing::TestHttpServer::UnusedPort();
    // A refused connection fails the sender with the platform's text, and the inner error keeps
    // the platform's code.
    auto refused = ErrorOf<HttpRequestException>([&] { Get("http://127.0.0.1:" + std::to_string(port) + "/"); });
    if (refused) {
        EXPECT_EQ(Errors::Message(refused), "Could not connect to the server.");
        auto inner = Errors::Inner(refused);
        ASSERT_TRUE(Errors::Is<NSErrorException>(inner));
        EXPECT_EQ(dynamic_cast<const NSErrorException*>(Errors::Get(inner))->Code(), -1004);
    }

    // Dropped after two chunks: the sender has its response; the body's next read fails.
    auto dropped = TestResponse::Ok(std::string(4000, 'd'));
    dropped.WriteSize = 1000;
    dropped.DropAfter = 2000;
    dropped.BytesPerSecond = 50000;  // a piece every 20 ms
    server_->Route("/drop", dropped);
    auto response = Get(server_->Url("/drop"));
    EXPECT_EQ(response->StatusCode(), 200);
    // The failure surfaces while the body is read, not while the response is awaited.
    auto lost = ErrorOf<HttpRequestException>([&] { ReadBody(response); });
    if (lost) {
        EXPECT_EQ(Errors::Message(lost), "The network connection was lost.");
    }
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Testing

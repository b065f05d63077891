// The request body adapter as the platform's stream client sees it: registration, events,
// reads, status and errors.
#include "Quillnote.Html.Mac.Installer/transport/BodyInputStream.h"
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Adapter = UrlSessionHandler::BodyInputStream;

// A stream client: records the events it gets, and may act inside its callback.
struct Client {
    // Every event the callback receives, in the order received.
    std::vector<CFStreamEventType> events;
    // An optional action run inside the callback, used to read from the adapter from within its
    // own notification.
    std::function<void(Adapter&, CFStreamEventType)> onEvent;
    // Counts of the context's retain and release calls, which show when the adapter takes and
    // drops its hold on the client.
    int retained = 0;
    int released = 0;

    // The test treats the stream pointer it gets as the adapter itself and hands it to onEvent.
    static void Callback(CFReadStreamRef stream, CFStreamEventType event, void* info) {
        auto& client = *static_cast<Client*>(info);
        client.events.push_back(event);
        if (client.onEvent) client.onEvent(*static_cast<Adapter*>(stream), event);
    }
    // Builds a context whose info is this client and whose retain and release only count. The
    // version defaults to 0; the registration test passes 1 to be refused.
    CFStreamClientContext Context(CFIndex version = 0) {
        CFStreamClientContext context;
        context.version = version;
        context.info = this;
        context.retain = [](const void* info) -> const void* {
            ++static_cast<Client*>(const_cast<void*>(info))->retained;
            return info;
        };
        context.release = [](const void* info) { ++static_cast<Client*>(const_cast<void*>(info))->released; };
        return context;
    }
};

constexpr CFOptionFlags AllEvents = kCFStreamEventOpenCompleted | kCFStreamEventHasBytesAvailable |
                                    kCFStreamEventErrorOccurred | kCFStreamEventEndEncountered;

// A stream that cannot seek.
class PipeStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // The tests expect such a body never to send an end event, and to stay Open even after a read
    // returns 0.
    bool CanSeek() const override { return false; }
};

class FailingStream : public MemoryStream {
public:
    // Every read throws, so the adapter's error path runs on the first read.
    int Read(uint8_t*, int) override { throw IOException("The disk went away."); }
};

std::shared_ptr<Adapter> Over(std::shared_ptr<Stream> stream) { return std::make_shared<Adapter>(std::move(stream)); }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// After 6 of the 10 bytes there is no end yet. The read that returns the last 4 both sends
// EndEncountered and sets AtEnd.
TEST(BodyInputStreamTest, ASeekableBodyEndsWithTheEventAndTheStatusDuringItsLastRead) {
    auto adapter = Over(std::make_shared<MemoryStream>(Bytes("0123456789")));
    Client client;
    auto context = client.Context();
    ASSERT_TRUE(adapter->setCFClientFlags(AllEvents, Client::Callback, &context));
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusNotOpen);
    adapter->open();
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusOpen);
    uint8_t buffer[6];
    EXPECT_EQ(adapter->read(buffer, 6), 6);
    EXPECT_EQ(client.events, (std::vector<CFStreamEventType>{kCFStreamEventOpenCompleted}));
    EXPECT_EQ(adapter->read(buffer, 6), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "6789");
    EXPECT_EQ(client.events, (std::vector<CFStreamEventType>{kCFStreamEventOpenCompleted, kCFStreamEventEndEncountered}));
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusAtEnd);
    // At the end a read of nothing still looks, and tells again.
    EXPECT_EQ(adapter->read(buffer, 0), 0);
    EXPECT_EQ(client.events.back(), kCFStreamEventEndEncountered);
    EXPECT_EQ(adapter->read(buffer, 6), 0);
    adapter->close();
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusClosed);
}

TEST(BodyInputStreamTest, ABodyThatCannotSeekEndsOnlyByAReadOfNothing) {
    auto adapter = Over(std::make_shared<PipeStream>(Bytes("abc")));
    Client client;
    auto context = client.Context();
    adapter->setCFClientFlags(AllEvents, Client::Callback, &context);
    adapter->open();
    uint8_t buffer[8];
    EXPECT_EQ(adapter->read(buffer, 8), 3);
    EXPECT_EQ(adapter->read(buffer, 8), 0);
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusOpen);
    EXPECT_EQ(client.events, (std::vector<CFStreamEventType>{kCFStreamEventOpenCompleted}));
}

// The failure reads as -1 while the status stays Open. streamError then gives the exception's type
// name as the domain and its message as both the description and the reason.
TEST(BodyInputStreamTest, AFailingReadAnswersMinusOneAndTellsTheErrorAfterwards) {
    auto adapter = Over(std::make_shared<FailingStream>());
    EXPECT_EQ(adapter->streamError(), nullptr);
    adapter->open();
    uint8_t buffer[8];
    EXPECT_EQ(adapter->read(buffer, 8), -1);
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusOpen);
    auto error = adapter->streamError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "IOException");
    EXPECT_EQ(error->localizedDescription(), "The disk went away.");
    EXPECT_EQ(error->localizedFailureReason(), "The disk went away.");
}

// A version 1 context and a null context are both refused, and they leave the first client
// registered and retained exactly once.
TEST(BodyInputStreamTest, KeepsTheEarlierClientWhenARegistrationIsRefused) {
    auto adapter = Over(std::make_shared<MemoryStream>(Bytes("x")));
    Client first;
    Client second;
    auto context = first.Context();
    ASSERT_TRUE(adapter->setCFClientFlags(AllEvents, Client::Callback, &context));
    EXPECT_EQ(first.retained, 1);
    auto versionOne = second.Context(1);
    EXPECT_FALSE(adapter->setCFClientFlags(AllEvents, Client::Callback, &versionOne));
    EXPECT_FALSE(adapter->setCFClientFlags(AllEvents, Client::Callback, nullptr));
    adapter->open();
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());

    // A new client with no events: the first is released, nothing is told any more.
    auto quiet = second.Context();
    // Flags of 0 still register the new client, but ask for no events, so later opens and reads
    // notify no one.
    EXPECT_TRUE(adapter->setCFClientFlags(0, Client::Callback, &quiet));
    EXPECT_EQ(first.released, 1);
    adapter->open();
    uint8_t buffer[4];
    adapter->read(buffer, 4);
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
}

// Scheduling sends HasBytesAvailable, and the client reads all 3 bytes inside that callback. Even
// though this drains the body, no end event follows and the status stays Open.
TEST(BodyInputStreamTest, SchedulingTellsBytesAreThereAndAReadFromThatCallbackSkipsTheEndTest) {
    auto adapter = Over(std::make_shared<MemoryStream>(Bytes("all")));
    Client client;
    long nested = -2;
    client.onEvent = [&](Adapter& stream, CFStreamEventType event) {
        if (event != kCFStreamEventHasBytesAvailable) return;
        uint8_t buffer[8];
        nested = stream.read(buffer, 8);
    };
    auto context = client.Context();
    adapter->setCFClientFlags(AllEvents, Client::Callback, &context);
    adapter->open();
    auto runLoop = std::make_shared<NSRunLoop>();
    adapter->scheduleInRunLoop(runLoop, NSDefaultRunLoopMode);
    EXPECT_TRUE(CFRunLoopContainsSource(runLoop->getCFRunLoop(), adapter.get(), NSDefaultRunLoopMode));
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(client.events,
              (std::vector<CFStreamEventType>{kCFStreamEventOpenCompleted, kCFStreamEventHasBytesAvailable}));
    EXPECT_EQ(adapter->streamStatus(), NSStreamStatusOpen);
    // An empty mode is rejected with ArgumentException.
    EXPECT_THROW(adapter->scheduleInRunLoop(runLoop, ""), ArgumentException);
    adapter->removeFromRunLoop(runLoop, NSDefaultRunLoopMode);
    EXPECT_FALSE(CFRunLoopContainsSource(runLoop->getCFRunLoop(), adapter.get(), NSDefaultRunLoopMode));
}

// close leaves the wrapped stream readable; the body is disposed only when the last owner of the
// adapter lets go.
TEST(BodyInputStreamTest, ClosingLeavesTheWrappedStreamAndTheLastReleaseDisposesIt) {
    auto body = std::make_shared<MemoryStream>(Bytes("body"));
    auto adapter = Over(body);
    adapter->open();
    adapter->close();
    EXPECT_TRUE(body->CanRead());
    adapter.reset();
    EXPECT_TRUE(body->IsDisposed());
}

// getBuffer reports no buffer and clears both outputs, and hasBytesAvailable is true even before
// open. No key, the file-offset ones included, reads or sets a property.
TEST(BodyInputStreamTest, OffersNoBufferAndNoProperties) {
    auto adapter = Over(std::make_shared<MemoryStream>(Bytes("x")));
    uint8_t byte = 0;
    uint8_t* buffer = &byte;
    std::size_t length = 7;
    EXPECT_FALSE(adapter->getBuffer(&buffer, &length));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(adapter->hasBytesAvailable());
    for (const char* key : {"kCFStreamPropertyFileCurrentOffset", "NSStreamFileCurrentOffsetKey", "anything"}) {
        EXPECT_EQ(adapter->propertyForKey(key), nullptr) << key;
        EXPECT_FALSE(adapter->setProperty(nullptr, key)) << key;
    }
}

}  // namespace
}  // namespace Quillnote::Html::Mac

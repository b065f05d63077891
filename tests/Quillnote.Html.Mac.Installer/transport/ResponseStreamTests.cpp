// The response body stream and the contents over it, driven as the session delegate drives
// them: chunks added on one thread, read on another.
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStream.h"
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStreamContent.h"
#include "Quillnote.Html.Mac.Installer/transport/DirectStreamContent.h"
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/foundation/NSData.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/support/Eventually.h"

#include <gmock/gmock.h>

#include <atomic>
#include <numeric>
#include <thread>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Runtime;
using Platform::Foundation::NSData;
using Quillnote::Testing::Await;
using Stream = UrlSessionHandler::DataTaskStream;

// An empty string gives an empty chunk, which the fourth case in the table below adds between two
// others.
std::shared_ptr<NSData> Chunk(const std::string& text) { return NSData::dataWithString(text); }

// Passes no cancellation token and blocks until the read ends, so a failure stored in the stream
// is thrown here through Await.
int ReadOnce(Stream& stream, std::vector<uint8_t>& buffer, int count) {
    return Await(stream.ReadAsync(buffer.data(), count, {}));
}

// Each read stops at the end of the current chunk. For example, with chunks "abcdef" and "ghi",
// reads of 2, 10, 10 and 10 give 2 ("ab"), then 4 (the rest of the first chunk), then 3 ("ghi"),
// then 0 at the end.
TEST(DataTaskStreamTest, ReadsTakeAtMostTheRestOfOneChunk) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<int> counts;   // the size of each read
        std::vector<int> results;  // what each returns
    };
    const Case cases[] = {
        {"chunks of 3 and 5, then the end", {"abc", "defgh"}, {8192, 8192, 8192}, {3, 5, 0}},
        {"10 asked with 4 left in the current chunk", {"abcdef", "ghi"}, {2, 10, 10, 10}, {2, 4, 3, 0}},
        {"0 asked leaves the chunk in place", {"abc"}, {0, 8192, 8192}, {0, 3, 0}},
        {"an empty chunk is no end of the body", {"ab", "", "cd"}, {8192, 8192, 8192}, {2, 2, 0}},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // A fresh stream for each case, so the position and the end mark never carry over from one
        // scenario to the next.
        Stream stream;
        std::string all;
        for (const auto& chunk : scenario.chunks) {
            stream.Add(Chunk(chunk));
            all += chunk;
        }
        // Marks the end before any read, so the last read in each case returns 0 instead of
        // waiting for more chunks.
        stream.TrySetReceivedAllData();
        std::vector<uint8_t> buffer(8192);
        std::string read;
        for (std::size_t i = 0; i < scenario.counts.size(); ++i) {
            int n = ReadOnce(stream, buffer, scenario.counts[i]);
            EXPECT_EQ(n, scenario.results[i]) << "read " << i;
            // With n of 0 nothing is appended; std::max keeps the end iterator from going before
            // the buffer's start.
            read.append(buffer.begin(), buffer.begin() + std::max(n, 0));
            // Position counts the bytes handed out so far, and it is checked after every read,
            // including the ones that return 0.
            EXPECT_EQ(stream.Position(), static_cast<int64_t>(read.size()));
        }
        EXPECT_EQ(read, all);
        // Length counts every byte added. Once the body is read to its end, that equals the length
        // of the text read.
        EXPECT_EQ(stream.Length(), static_cast<int64_t>(all.size()));
    }
}

// The read starts before any chunk exists, and 120 ms later it must still be pending. After Add,
// the 2000 ms bound only shows that the reader found the chunk at some later look, not at once.
TEST(DataTaskStreamTest, AReaderWaitingForTheFirstChunkGetsItAtItsNextLook) {
    Stream stream;
    std::vector<uint8_t> buffer(16);
    auto watch = Stopwatch::StartNew();
    auto read = stream.ReadAsync(buffer.data(), 16, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_FALSE(read.IsCompleted());
    stream.Add(Chunk("late"));
    // The 16-byte buffer is larger than the 4-byte chunk, so the single read takes all of "late".
    EXPECT_EQ(Await(read), 4);
    // Found at one of its next looks (a loose bound: the machine may be busy).
    EXPECT_LT(watch.Elapsed().TotalMilliseconds(), 2000);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "late");
}

// Three chunks are queued before the failure, yet no read returns any of them. Each of the two
// attempts rethrows the same stored exception, so the first read does not use it up.
TEST(DataTaskStreamTest, AStoredFailureWinsOverQueuedBytesAndEveryLaterRead) {
    Stream stream;
    for (const char* chunk : {"one", "two", "six"}) stream.Add(Chunk(chunk));
    auto failure = std::make_exception_ptr(IOException("connection lost"));
    stream.TrySetException(failure);
    std::vector<uint8_t> buffer(16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ReadOnce(stream, buffer, 16);
            ADD_FAILURE() << "read " << attempt << " returned";
        } catch (const IOException& error) {
            // The very object stored, each time.
            EXPECT_EQ(&error, Errors::Get(failure));
        }
    }
    // A failure after the clean end replaces it.
    Stream ended;
    // The end is marked first and the failure set second. The failure still takes effect, so the
    // read throws instead of returning 0.
    ended.TrySetReceivedAllData();
    ended.TrySetException(failure);
    EXPECT_THROW(ReadOnce(ended, buffer, 16), IOException);
}

// In the first half, a read that is already waiting completes with the exception set afterwards.
// In the second half nothing is ever added, so only the token can end the wait.
TEST(DataTaskStreamTest, AWaitingReaderLearnsOfAFailureAndOfItsCancelledToken) {
    Stream stream;
    std::vector<uint8_t> buffer(16);
    auto read = stream.ReadAsync(buffer.data(), 16, {});
    stream.TrySetException(std::make_exception_ptr(ObjectDisposedException("UrlSessionHandler")));
    EXPECT_THROW(Await(read), ObjectDisposedException);

    Stream quiet;
    CancellationTokenSource source;
    auto waiting = quiet.ReadAsync(buffer.data(), 16, source.Token());
    // The cancel comes after the read began. The task ends as canceled, which IsCanceled confirms,
    // and not only as faulted.
    source.Cancel();
    EXPECT_THROW(Await(waiting), OperationCanceledException);
    EXPECT_TRUE(waiting.IsCanceled());
}

// The stream only reads forward. Flush is refused too, along with positioning, seeking and
// writing.
TEST(DataTaskStreamTest, SeekingAndWritingAreRefused) {
    Stream stream;
    uint8_t byte = 0;
    EXPECT_FALSE(stream.CanSeek());
    EXPECT_FALSE(stream.CanWrite());
    EXPECT_THROW(stream.SetPosition(0), InvalidOperationException);
    EXPECT_THROW(stream.Seek(0, SeekOrigin::Begin), InvalidOperationException);
    EXPECT_THROW(stream.Flush(), InvalidOperationException);
    EXPECT_THROW(stream.Write(&byte, 1), InvalidOperationException);
}

// The delegate queue adds while a pool thread reads: every byte arrives once, in order.
TEST(DataTaskStreamTest, AProducerAndAReaderOnTwoThreadsKeepTheBytesInOrder) {
    // Chunk i has 1 + i % 700 bytes counting up from i mod 256. With 400 chunks the sizes run from
    // 1 to 400; for example, chunk 3 is 3,4,5,6 and chunk 300 is 301 bytes from 44. Every chunk
    // fits in the 512-byte buffer.
    Stream stream;
    constexpr int Chunks = 400;
    std::thread producer([&] {
        for (int i = 0; i < Chunks; ++i) {
            std::vector<uint8_t> bytes(static_cast<std::size_t>(1 + i % 700));
            std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(i));
            stream.Add(std::make_shared<NSData>(std::move(bytes)));
            // A 1 ms pause on every fiftieth chunk gives the reader chances to find the queue
            // empty and wait, as well as to find chunks already queued.
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stream.TrySetReceivedAllData();
    });
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(512);
    for (;;) {
        // Each wait is capped at 20 s. A return of 0 means the producer has set the end and every
        // chunk has been read.
        int n = Await(stream.ReadAsync(buffer.data(), 512, {}), TimeSpan::FromSeconds(20));
        if (n == 0) break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
    producer.join();
    // Rebuilt with the producer's formula so the whole sequence can be compared byte for byte,
    // which checks both the order and that nothing was doubled.
    std::vector<uint8_t> expected;
    for (int i = 0; i < Chunks; ++i) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(1 + i % 700));
        std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(i));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(received, expected);
    // Every byte added was read.
    EXPECT_EQ(stream.Position(), stream.Length());
}

// The source is 1000 bytes positioned at 100, so ContentLength is 900. Both copies give bytes 100
// to 999. The second copy shows the content goes back to 100 rather than continuing from where the
// first copy left the source.
TEST(DirectStreamContentTest, ASeekableStreamIsCopiedFromItsStartPositionOnEveryCopy) {
    std::vector<uint8_t> bytes(1000);
    std::iota(bytes.begin(), bytes.end(), 0);
    auto source = std::make_shared<MemoryStream>(bytes);
    source->SetPosition(100);
    UrlSessionHandler::DirectStreamContent content(source, 64);
    EXPECT_EQ(content.ContentLength(), 900);
    for (int copy = 0; copy < 2; ++copy) {
        MemoryStream target;
        Await(content.CopyToAsync(target));
        EXPECT_EQ(target.ToArray(), std::vector<uint8_t>(bytes.begin() + 100, bytes.end())) << "copy " << copy;
    }
}

// A null stream throws MissingArgumentException. A buffer size of 0 throws
// ArgumentOutOfRangeException naming bufferSize, and its message is checked only for its start.
TEST(DirectStreamContentTest, RefusesNoStreamAndABufferSizeBelowOne) {
    EXPECT_THROW(UrlSessionHandler::DirectStreamContent(nullptr, 16), MissingArgumentException);
    try {
        UrlSessionHandler::DirectStreamContent(std::make_shared<MemoryStream>(), 0);
        ADD_FAILURE() << "a buffer size of 0 was accepted";
    } catch (const ArgumentOutOfRangeException& error) {
        EXPECT_EQ(error.ParamName(), "bufferSize");
        EXPECT_THAT(error.Message(), ::testing::StartsWith("Buffer size must be >0"));
    }
}

// Content over a DataTaskStream reports no length. The first copy gives "body", and a second copy
// throws InvalidOperationException with the fixed message checked below.
TEST(DataTaskStreamContentTest, IsCopiedOnceWithoutALengthAndReadsWithItsOwnToken) {
    auto stream = std::make_shared<Stream>();
    stream->Add(Chunk("body"));
    stream->TrySetReceivedAllData();
    CancellationTokenSource requestEnded;
    UrlSessionHandler::DataTaskStreamContent content(stream, 16384, requestEnded.Token(), nullptr);
    EXPECT_EQ(content.ContentLength(), std::nullopt);
    MemoryStream first;
    Await(content.CopyToAsync(first));
    EXPECT_EQ(first.ToArray(), (std::vector<uint8_t>{'b', 'o', 'd', 'y'}));
    MemoryStream second;
    try {
        Await(content.CopyToAsync(second));
        ADD_FAILURE() << "copied twice";
    } catch (const InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "The stream was already consumed. It cannot be read again.");
    }

    // A copy waiting for the body ends when the request does, whatever the caller's token.
    auto waiting = std::make_shared<Stream>();
    CancellationTokenSource ended;
    // Nothing is ever added to this stream and no end is set. The copy passes
    // CancellationToken::None, so only the content's own token, ended, can stop the wait.
    UrlSessionHandler::DataTaskStreamContent pending(waiting, 16384, ended.Token(), nullptr);
    MemoryStream target;
    auto copy = pending.CopyToAsync(target, CancellationToken::None());
    ended.Cancel();
    EXPECT_THROW(Await(copy), OperationCanceledException);
}

// Two threads dispose at the same time and a third call follows. The callback still counts once.
// Then a content that is never disposed runs its callback when it is destroyed, bringing the count
// to 2.
TEST(DataTaskStreamContentTest, RunsItsCallbackOnceHoweverItIsDisposed) {
    std::atomic<int> calls{0};
    {
        UrlSessionHandler::DataTaskStreamContent content(std::make_shared<Stream>(), 16384, {}, [&] { ++calls; });
        std::thread other([&] { content.Dispose(); });
        content.Dispose();
        other.join();
        content.Dispose();
    }
    EXPECT_EQ(calls.load(), 1);
    // Dropped without a disposal, the content still ends its request.
    { UrlSessionHandler::DataTaskStreamContent dropped(std::make_shared<Stream>(), 16384, {}, [&] { ++calls; }); }
    EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace Quillnote::Html::Mac

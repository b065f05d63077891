/*
 * Tests request and response content types. StreamContent is checked for its length, repeated or
 * single copies depending on whether the stream can seek, argument checks, handing out and
 * disposing its stream, and the buffering limit. ByteArrayContent is checked for Content-Length
 * header precedence. Bytes supplies patterned data for the offset checks.
 */
#include "platform/http/ByteArrayContent.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/StreamContent.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/MemoryStream.h"
#include "tests/platform/http/support/ScriptedStream.h"

#include <gtest/gtest.h>

using namespace Platform::Http;
using namespace Platform::Runtime;
using Platform::Http::Testing::ScriptedStream;

namespace {
std::vector<uint8_t> Bytes(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    // Using modulo 251 rather than 256 keeps values distinct at byte-boundary offsets: bytes[100]
    // is 100 and bytes[300] is 49.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}
}  // namespace

// A stream at position 100 of 1000 bytes gives length 900, and each copy starts again from 100
// rather than from where the previous copy stopped.
TEST(StreamContentTest, SeekableStreamIsCopiedFromItsStartPositionEveryTime) {
    auto source = std::make_shared<MemoryStream>(Bytes(1000));
    source->SetPosition(100);
    StreamContent content(source);

    EXPECT_EQ(content.ContentLength(), 900);
    for (int copy = 0; copy < 2; ++copy) {
        MemoryStream target;
        content.CopyToAsync(target).Get();
        auto expected = Bytes(1000);
        EXPECT_EQ(target.ToArray(), std::vector<uint8_t>(expected.begin() + 100, expected.end())) << "copy " << copy;
    }
}

// ScriptedStream cannot seek, so there is no length to report, and after the 3 + 2 bytes are read
// once they cannot be read again.
TEST(StreamContentTest, StreamThatCannotSeekHasNoLengthAndCanBeCopiedOnce) {
    StreamContent content(std::make_shared<ScriptedStream>(std::vector<std::string>{"abc", "de"}));
    EXPECT_EQ(content.ContentLength(), std::nullopt);

    MemoryStream first;
    content.CopyToAsync(first).Get();
    EXPECT_EQ(first.Length(), 5);
    MemoryStream second;
    try {
        content.CopyToAsync(second).Get();
        FAIL() << "second copy succeeded";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "The stream was already consumed. It cannot be read again.");
    }
}

// A missing stream and a buffer size of 0 are both refused at construction, the latter naming
// bufferSize.
TEST(StreamContentTest, RefusesMissingStreamAndEmptyBuffer) {
    EXPECT_THROW(StreamContent(nullptr), MissingArgumentException);
    try {
        StreamContent(std::make_shared<MemoryStream>(), 0);
        FAIL() << "buffer size 0 accepted";
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "bufferSize");
    }
}

// The content hands out the source stream itself, not a copy, and disposing the content disposes
// that stream, so later reads throw.
TEST(StreamContentTest, HandsOutItsOwnStreamAndDisposesItWithTheContent) {
    auto source = std::make_shared<ScriptedStream>(std::vector<std::string>{"x"});
    StreamContent content(source);
    auto first = content.ReadAsStreamAsync().Get();
    EXPECT_EQ(first.get(), source.get());
    EXPECT_EQ(content.ReadAsStreamAsync().Get().get(), source.get());
    content.Dispose();
    EXPECT_TRUE(source->IsDisposed());
    EXPECT_THROW(content.ReadAsStreamAsync().Get(), ObjectDisposedException);
}

// An explicit header of 7 wins over the 5 bytes actually held.
TEST(HttpContentTest, ContentLengthHeaderComesBeforeTheComputedLength) {
    ByteArrayContent content(std::string("12345"));
    EXPECT_EQ(content.ContentLength(), 5);
    content.Headers().TryAddWithoutValidation("Content-Length", "7");
    EXPECT_EQ(content.ContentLength(), 7);
}

// 20 bytes exceed the limit of 15 and fail; exactly 15 bytes fit, so the limit is inclusive.
TEST(HttpContentTest, BufferingRefusesABodyBeyondTheLimit) {
    StreamContent content(std::make_shared<ScriptedStream>(std::vector<std::string>{"0123456789", "0123456789"}));
    EXPECT_THROW(content.LoadIntoBufferAsync(15).Get(), HttpRequestException);

    StreamContent fits(std::make_shared<ScriptedStream>(std::vector<std::string>{"0123456789", "01234"}));
    fits.LoadIntoBufferAsync(15).Get();
    EXPECT_TRUE(fits.IsBuffered());
    EXPECT_EQ(fits.ReadAsStringAsync().Get(), "012345678901234");
}

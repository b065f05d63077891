/*
 * Exercises the runtime's streams: MemoryStream's reading, seeking, growth and disposal; the base
 * Stream's CopyTo and ReadAsync through the small non-seekable ChunkStream; and FileStream's
 * buffering, open modes, disposal and error mapping. Bytes, ReadString and WriteString move plain
 * strings through Stream's raw Read and Write. FileStreamTest gives each test a temporary folder.
 * The open-failure table runs each open on a separate thread under another file-system user id, so
 * permission checks still bite when the suite runs as root.
 */
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/FileStream.h"
#include "platform/runtime/MemoryStream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Runtime {
namespace {

using Quillnote::Testing::TempFolder;

// Copies the characters as bytes with no terminator, so Bytes("abc") has size 3.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Sizes the string to count, reads once, then trims it to the count returned: one Read may give
// fewer bytes than asked (ChunkStream gives at most 3), and at the end it gives 0, which yields
// "".
std::string ReadString(Stream& stream, int count) {
    std::string text(static_cast<size_t>(count), '\0');
    int n = stream.Read(reinterpret_cast<uint8_t*>(text.data()), count);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Sends the whole string in a single Write call; the size is cast to int to match Write.
void WriteString(Stream& stream, const std::string& text) {
    stream.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

TEST(MemoryStream, ReadsSeeksAndOverwrites) {
    MemoryStream stream(Bytes("hello world"));
    EXPECT_EQ(stream.Length(), 11);
    EXPECT_EQ(ReadString(stream, 5), "hello");
    // After reading 5 bytes the position is 5; Seek(1, Current) returns the new position 6, so the
    // next read starts at "world".
    EXPECT_EQ(stream.Seek(1, SeekOrigin::Current), 6);
    // Asking for 100 bytes returns only the 5 that are left.
    EXPECT_EQ(ReadString(stream, 100), "world");
    EXPECT_EQ(ReadString(stream, 10), "");  // at the end

    // Seek(-5, End) on a length of 11 lands at 6, the start of "world".
    EXPECT_EQ(stream.Seek(-5, SeekOrigin::End), 6);
    WriteString(stream, "there!");  // overwrites and grows
    EXPECT_EQ(stream.ToArray(), Bytes("hello there!"));
    // The write began at 6 and put 6 bytes, so the position is 12 and the length grew from 11 to
    // 12.
    EXPECT_EQ(stream.Position(), 12);

    stream.SetPosition(0);
    EXPECT_EQ(ReadString(stream, 4), "hell");
    // A seek before the start throws IOException and leaves the position at 4, while
    // SetPosition(-1) throws a different type, ArgumentOutOfRangeException.
    EXPECT_THROW(stream.Seek(-1, SeekOrigin::Begin), IOException);
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_THROW(stream.SetPosition(-1), ArgumentOutOfRangeException);
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    MemoryStream stream;
    WriteString(stream, "ab");
    // The position may go past the length of 2 without growing the stream; a read there returns
    // nothing, and the next write fills bytes 2 to 4 with zeros.
    stream.SetPosition(5);
    EXPECT_EQ(ReadString(stream, 1), "");
    WriteString(stream, "c");
    EXPECT_EQ(stream.ToArray(), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 'c'}));
    // Data() points straight at the stored bytes, so the first two can be read without copying.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Data()), 2), "ab");
}

TEST(MemoryStream, GrowsBeyondItsCapacity) {
    MemoryStream stream(4);
    EXPECT_GE(stream.Capacity(), 4);
    std::vector<uint8_t> block(1000, 7);
    for (int i = 0; i < 10; ++i) stream.Write(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(stream.Length(), 10000);
    EXPECT_GE(stream.Capacity(), 10000);
}

// Large buffers grow by remapping their pages, in place or elsewhere: what was written stays,
// whether the stream started empty (as a download of unknown length does) or sized.
TEST(MemoryStream, LargeBuffersKeepTheirBytesAsTheyGrow) {
    // Runs once from an empty stream and once from a 3 MiB capacity (3 << 20).
    for (int64_t capacity : {int64_t{0}, int64_t{3} << 20}) {
        SCOPED_TRACE(capacity);
        MemoryStream stream(capacity);
        std::vector<std::unique_ptr<MemoryStream>> neighbours;
        std::vector<uint8_t> block(8192);
        const int blocks = 2000;  // 16 000 KiB: several growths past the huge-page size
        for (int i = 0; i < blocks; ++i) {
            // Each block gets a pattern from its index and offset, cut to a byte, so a block that
            // is lost or moved during a remap shows up as a wrong value.
            for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<uint8_t>(i * 7 + j);
            stream.Write(block.data(), static_cast<int>(block.size()));
            // Other buffers mapped meanwhile may take the addresses next to it.
            if (i % 300 == 0) {
                // Each neighbour reserves 4 MiB and takes one written byte.
                neighbours.push_back(std::make_unique<MemoryStream>(int64_t{4} << 20));
                neighbours.back()->Write(block.data(), 1);
            }
        }
        ASSERT_EQ(stream.Length(), blocks * 8192);
        const uint8_t* bytes = stream.Data();
        // Samples every 1021st byte of each block; for example, block 2, byte 1021 must hold (14 +
        // 1021) mod 256 = 11.
        for (int i = 0; i < blocks; ++i)
            for (size_t j = 0; j < block.size(); j += 1021)
                ASSERT_EQ(bytes[i * 8192 + j], static_cast<uint8_t>(i * 7 + j)) << "block " << i << " byte " << j;
    }
}

TEST(MemoryStream, DisposedStreamRefusesUseButKeepsItsBytes) {
    MemoryStream stream(Bytes("abc"));
    // A second Dispose must not throw. After it, Read and Length throw, but ToArray still returns
    // the bytes.
    stream.Dispose();
    stream.Dispose();
    EXPECT_TRUE(stream.IsDisposed());
    EXPECT_FALSE(stream.CanRead());
    uint8_t byte;
    EXPECT_THROW(stream.Read(&byte, 1), ObjectDisposedException);
    EXPECT_THROW(stream.Length(), ObjectDisposedException);
    EXPECT_EQ(stream.ToArray(), Bytes("abc"));
}

TEST(MemoryStream, RejectsBadArguments) {
    MemoryStream stream;
    uint8_t byte;
    // A negative count, a null buffer and a negative capacity each map to their own exception
    // type.
    EXPECT_THROW(stream.Read(&byte, -1), ArgumentOutOfRangeException);
    EXPECT_THROW(stream.Write(nullptr, 1), MissingArgumentException);
    EXPECT_THROW(MemoryStream(-1), ArgumentOutOfRangeException);
}

// A stream that reads like a pipe: no seeking, small chunks.
class ChunkStream : public Stream {
public:
    explicit ChunkStream(std::string text) : text_(std::move(text)) {}
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return false; }
    // Gives at most 3 bytes per call, never more than count or than what is left, so callers have
    // to loop; it returns 0 once offset_ reaches the end. Only Read is overridden, so Length,
    // Write and CopyTo into it fall to the base Stream, which the next test shows throw
    // NotSupportedException.
    int Read(uint8_t* buffer, int count) override {
        ThrowIfDisposed();
        // With "abcdef", an offset of 3 and a count of 8, this gives min(8, 3, 3) = 3.
        int n = std::min<int>({count, 3, static_cast<int>(text_.size() - offset_)});
        std::copy_n(text_.data() + offset_, n, buffer);
        offset_ += static_cast<size_t>(n);
        return n;
    }

private:
    std::string text_;
    size_t offset_ = 0;
};

TEST(Stream, CopyToMovesEverythingAcrossChunkedReads) {
    ChunkStream source("a longer text read three bytes at a time");
    MemoryStream destination;
    // The 5-byte copy buffer is larger than each 3-byte chunk; CopyTo has to keep reading until
    // Read returns 0 to move the whole text.
    source.CopyTo(destination, 5);
    EXPECT_EQ(destination.ToArray(), Bytes("a longer text read three bytes at a time"));
    EXPECT_THROW(source.Length(), NotSupportedException);
    EXPECT_THROW(source.Write(nullptr, 0), NotSupportedException);
    // The destination here, source, reports CanWrite false, so copying into it is refused.
    EXPECT_THROW(destination.CopyTo(source), NotSupportedException);
}

TEST(Stream, ReadAsyncReadsOnThePoolAndHonoursACancelledToken) {
    ChunkStream source("abcdef");
    uint8_t buffer[8];
    // The task's result is the count from a single Read: 3 bytes, not the 8 asked for.
    auto read = source.ReadAsync(buffer, 8, CancellationToken::None());
    EXPECT_EQ(read.Get(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");

    CancellationTokenSource cancel;
    cancel.Cancel();
    // With a token that is already cancelled, the task ends cancelled.
    auto canceled = source.ReadAsync(buffer, 8, cancel.Token());
    EXPECT_TRUE(canceled.IsCanceled());
    EXPECT_EQ(ReadString(source, 8), "def");  // the cancelled read took nothing
}

class FileStreamTest : public ::testing::Test {
protected:
    // The folder's / operator joins its path and the name.
    std::string PathOf(const std::string& name) const { return folder_ / name; }
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the test goes on.
    void Create(const std::string& name, const std::string& text) const { std::ofstream(PathOf(name)) << text; }
    std::string Contents(const std::string& name) const {
        std::ifstream in(PathOf(name));
        // Reads the whole file, including any bytes a stream has already flushed.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempFolder folder_;
};

TEST_F(FileStreamTest, WritesBufferedAndReadsBack) {
    {
        // The 8-byte buffer is smaller than the second write, so both the buffered path and the
        // direct path are used.
        FileStream stream(PathOf("f"), FileStream::Mode::CreateNew, true, 8);
        WriteString(stream, "abc");             // buffered
        WriteString(stream, "0123456789");      // larger than the buffer
        EXPECT_EQ(stream.Position(), 13);
        EXPECT_EQ(stream.Length(), 13);
        // The read of 2 bytes after this can fill the buffer with bytes further ahead.
        stream.SetPosition(1);
        EXPECT_EQ(ReadString(stream, 2), "bc");
        WriteString(stream, "X");               // lands after what was read, not after the read-ahead
        // The logical position is 1 + 2 + 1 = 4, whatever the read-ahead fetched.
        EXPECT_EQ(stream.Seek(0, SeekOrigin::Current), 4);
        // 'X' replaced the '0' at offset 3, so offsets 4 to 6 still hold "123".
        EXPECT_EQ(ReadString(stream, 3), "123");
    }
    // The file is checked only after the scope ends, when the stream's destructor has written out
    // its buffer.
    EXPECT_EQ(Contents("f"), "abcX123456789");
}

TEST_F(FileStreamTest, ModesCreateTruncateAndAppend) {
    Create("f", "original");
    {
        // Append starts at the end of the 8 existing bytes and gives a stream that cannot read.
        FileStream stream(PathOf("f"), FileStream::Mode::Append, true);
        EXPECT_EQ(stream.Position(), 8);
        EXPECT_FALSE(stream.CanRead());
        WriteString(stream, "+more");
    }
    EXPECT_EQ(Contents("f"), "original+more");
    {
        // OpenOrCreate keeps the contents and starts at 0, so "O" overwrites the first 'o'.
        FileStream stream(PathOf("f"), FileStream::Mode::OpenOrCreate, true);
        WriteString(stream, "O");
    }
    EXPECT_EQ(Contents("f"), "Original+more");
    { FileStream stream(PathOf("f"), FileStream::Mode::Create, true); }
    EXPECT_EQ(Contents("f"), "");
    {
        // Opening with write set to false gives a read-only stream, and writes to it are refused.
        FileStream stream(PathOf("f"), FileStream::Mode::Open, false);
        EXPECT_FALSE(stream.CanWrite());
        EXPECT_THROW(WriteString(stream, "x"), NotSupportedException);
    }
}

TEST_F(FileStreamTest, DisposeFlushesAndLaterUseThrows) {
    FileStream stream(PathOf("f"), FileStream::Mode::Create, true);
    WriteString(stream, "kept");
    // The four bytes are only in the stream's buffer until Dispose writes them out.
    EXPECT_EQ(Contents("f"), "");  // still in the buffer
    stream.Dispose();
    EXPECT_EQ(Contents("f"), "kept");
    EXPECT_THROW(WriteString(stream, "x"), ObjectDisposedException);
    EXPECT_NO_THROW(stream.Dispose());
}

// Runs `body` with file permissions checked as an unprivileged user, also when the tests run
// as root. The file-system user id is per thread, so the change stays inside that thread.
void AsUnprivilegedUser(const std::function<void()>& body) {
    // An exception from body is caught on the worker thread and rethrown here after join, so it
    // reaches the test's own thread.
    std::exception_ptr failure;
    std::thread([&] {
        bool root = geteuid() == 0;
        // Only root switches its file-system id; other users already get ordinary permission
        // checks.
        if (root) setfsuid(65534);
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        // Restores the file-system id before the thread ends.
        if (root) setfsuid(0);
    }).join();
    if (failure) std::rethrow_exception(failure);
}

// One row of the open-failure table: a file under the test folder, how it is opened, the exception
// type name expected and a fragment of the message.
struct OpenFailure {
    const char* name;
    const char* file;  // relative to the test folder
    FileStream::Mode mode;
    bool write;
    const char* expectedType;
    const char* reason;  // in the message, after the path
};

// Makes gtest print only the case name rather than the raw fields of the struct.
void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.name; }

class FileStreamOpenFailures : public FileStreamTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(FileStreamOpenFailures, MapErrnoToTheErrorKind) {
    Create("locked", "secret");
    // Mode 0 makes the file unreadable for the id that AsUnprivilegedUser switches to.
    chmod(PathOf("locked").c_str(), 0);
    Create("existing", "x");
    std::filesystem::create_directory(PathOf("folder"));
    // Lets the switched id reach the files inside the folder.
    chmod(folder_.Path().c_str(), 0755);  // reachable for the unprivileged user

    const auto& c = GetParam();
    std::string path = PathOf(c.file);
    std::exception_ptr error;
    AsUnprivilegedUser([&] {
        try {
            // The constructor runs inside the unprivileged thread; its exception is kept and
            // checked afterwards on the test thread.
            FileStream stream(path, c.mode, c.write);
        } catch (...) {
            error = std::current_exception();
        }
    });
    ASSERT_TRUE(error) << "opened " << path;
    EXPECT_EQ(Errors::TypeName(error), c.expectedType);
    std::string message = Errors::Message(error);
    // The message must name the path in single quotes and also contain the system's reason text.
    EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileStreamOpenFailures,
    ::testing::Values(
        OpenFailure{"PermissionDenied", "locked", FileStream::Mode::Open, false, "AccessDeniedException",
                    "Permission denied"},
        OpenFailure{"Missing", "missing", FileStream::Mode::Open, false, "IOException", "No such file"},
        OpenFailure{"MissingFolder", "nowhere/f", FileStream::Mode::Create, true, "IOException", "No such file"},
        OpenFailure{"Exists", "existing", FileStream::Mode::CreateNew, true, "IOException", "File exists"},
        OpenFailure{"Folder", "folder", FileStream::Mode::Open, false, "IOException", "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStreamTest, CreatingWithoutWriteAccessIsAnArgumentError) {
    // Create without write access is refused as an argument error before any file is made, which
    // the next line checks.
    EXPECT_THROW(FileStream(PathOf("f"), FileStream::Mode::Create, false), ArgumentException);
    EXPECT_FALSE(std::filesystem::exists(PathOf("f")));
}

}  // namespace
}  // namespace Platform::Runtime

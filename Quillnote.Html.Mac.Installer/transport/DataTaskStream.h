#pragma once

#include "platform/runtime/Stream.h"
#include "platform/runtime/TaskState.h"
#include "platform/runtime/TimeSpan.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace Platform::Foundation {
class NSData;
}

namespace Quillnote::Html::Mac {

// A response body as the URL session delivers it: a read-only stream over a queue of received
// chunks. The session's delegate adds chunks and marks the end or a failure; one reader at a
// time takes bytes out, at most the rest of one chunk per read, straight from the chunk's
// storage. A reader that finds the queue empty looks again every 50 ms (PollInterval): adding
// a chunk does not wake it. Nothing bounds the queue: the delegate never waits for the reader.
//
// Disposal is the base stream's and changes nothing here: a content that disposes the stream
// also fails it with its own error.
class DataTaskStream : public Platform::Runtime::Stream {
public:
    static constexpr Platform::Runtime::TimeSpan PollInterval = Platform::Runtime::TimeSpan::FromMilliseconds(50);

    DataTaskStream() = default;

    // Producers (the delegate queue; any thread for the failures).
    void Add(std::shared_ptr<Platform::Foundation::NSData> chunk);
    void TrySetReceivedAllData();
    // Stores the error that every later read raises (replacing an earlier one); no further
    // chunk is delivered.
    void TrySetException(std::exception_ptr error);
    // Raises the stored failure, else an operation-cancelled error when the token is cancelled.
    void ThrowIfNeeded(const Platform::Runtime::CancellationToken& token);

    bool CanRead() const override { return true; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return false; }
    // The bytes received so far (it grows while the body arrives): not the body's size.
    int64_t Length() const override;
    // The bytes handed to readers so far.
    int64_t Position() const override;
    // Position (set), Seek, Flush and Write: InvalidOperationException.
    void SetPosition(int64_t position) override;
    int64_t Seek(int64_t offset, Platform::Runtime::SeekOrigin origin) override;
    void Flush() override;
    void Write(const uint8_t* buffer, int count) override;

    // 0 at the end of the body. The task fails with the stored failure, or is cancelled by the
    // token.
    Platform::Runtime::Task<int> ReadAsync(uint8_t* buffer, int count, Platform::Runtime::CancellationToken token) override;
    // ReadAsync without a token, waited for on this thread.
    int Read(uint8_t* buffer, int count) override;

private:
    // One look at the queue: the bytes read or 0 at the end; nullopt when nothing is queued yet.
    std::optional<int> TryRead(uint8_t* buffer, int count, const Platform::Runtime::CancellationToken& token);
    void PollLater(std::shared_ptr<Platform::Runtime::TaskState<int>> result, uint8_t* buffer, int count,
                   Platform::Runtime::CancellationToken token);
    // Takes the head chunk as the current one, or answers the end; nullopt when the reader must
    // wait for more.
    std::optional<int> TakeCurrentChunk(const Platform::Runtime::CancellationToken& token);
    int CopyFromCurrentChunk(uint8_t* buffer, int count);

    mutable std::recursive_mutex ChunkLock;  // re-entrant: a read raises the failure while holding it
    std::deque<std::shared_ptr<Platform::Foundation::NSData>> chunks_;  // guarded by ChunkLock
    std::exception_ptr failure_;                                       // guarded by ChunkLock
    int64_t length_ = 0;                                               // guarded by ChunkLock
    bool receivedAllData_ = false;                                     // guarded by ChunkLock
    // The reader's own: the head chunk being read (it stays queued until read whole) and how
    // far into it the reader is.
    std::shared_ptr<Platform::Foundation::NSData> currentChunk_;
    std::size_t currentChunkOffset_ = 0;
    int64_t position_ = 0;
};

}  // namespace Quillnote::Html::Mac

/*
 * Buffers a response body as a queue of chunks, filled by producers under ChunkLock and drained by
 * one reader that keeps its own cursor outside the lock. ReadAsync tries once right away; when
 * nothing is queued, it returns a pending task that PollLater completes on a later look. TryRead
 * takes the head chunk, checks for a stored failure, then copies out of the chunk, which is
 * dequeued only when it is used up. The end of the body is reported only after
 * TrySetReceivedAllData or TrySetException, and only once every queued byte has been read.
 */
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStream.h"

#include "platform/foundation/NSData.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/TaskState.h"

#include <algorithm>
#include <cstring>

namespace Quillnote::Html::Mac {

using Platform::Foundation::NSData;
using namespace Platform::Runtime;

namespace {

// A read's error as its task's outcome: cancelled for an operation-cancelled error.
Task<int> Failed(std::exception_ptr error) {
    auto state = std::make_shared<TaskState<int>>();
    state->TrySetFromError(std::move(error));
    return Task<int>(state);
}

}  // namespace

void DataTaskStream::Add(std::shared_ptr<NSData> chunk) {
    // An empty chunk carries nothing; queued, it would read as the end of the body.
    if (!chunk || chunk->length() == 0) return;
    std::lock_guard lock(ChunkLock);
    // length_ counts every byte ever added and never shrinks; TakeCurrentChunk compares it with
    // position_ to tell the end of the body.
    length_ += static_cast<int64_t>(chunk->length());
    chunks_.push_back(std::move(chunk));
}

void DataTaskStream::TrySetReceivedAllData() {
    std::lock_guard lock(ChunkLock);
    receivedAllData_ = true;
}

void DataTaskStream::TrySetException(std::exception_ptr error) {
    std::lock_guard lock(ChunkLock);
    failure_ = std::move(error);
    // Marking the end as well lets a polling reader stop: its next look raises the failure instead
    // of waiting for more chunks.
    receivedAllData_ = true;
}

void DataTaskStream::ThrowIfNeeded(const CancellationToken& token) {
    std::exception_ptr failure;
    {
        std::lock_guard lock(ChunkLock);
        failure = failure_;
    }
    // A stored failure takes precedence: it is raised even when the token is cancelled too.
    if (failure) std::rethrow_exception(failure);
    token.ThrowIfCancellationRequested();
}

int64_t DataTaskStream::Length() const {
    std::lock_guard lock(ChunkLock);
    return length_;
}

int64_t DataTaskStream::Position() const { return position_; }

void DataTaskStream::SetPosition(int64_t) { throw InvalidOperationException(); }

int64_t DataTaskStream::Seek(int64_t, SeekOrigin) { throw InvalidOperationException(); }

void DataTaskStream::Flush() { throw InvalidOperationException(); }

void DataTaskStream::Write(const uint8_t*, int) { throw InvalidOperationException(); }

Task<int> DataTaskStream::ReadAsync(uint8_t* buffer, int count, CancellationToken token) {
    try {
        ValidateBuffer(buffer, count);
        ThrowIfNeeded(token);
        // Argument errors and a stored failure come back as a failed task, never thrown from
        // ReadAsync. buffer must stay valid until the task ends, because a later poll copies into
        // it.
        if (auto read = TryRead(buffer, count, token)) return Task<int>::FromResult(*read);
    } catch (...) {
        return Failed(std::current_exception());
    }
    auto result = std::make_shared<TaskState<int>>();
    PollLater(result, buffer, count, token);
    return Task<int>(result);
}

int DataTaskStream::Read(uint8_t* buffer, int count) { return ReadAsync(buffer, count, {}).Get(); }

void DataTaskStream::PollLater(std::shared_ptr<TaskState<int>> result, uint8_t* buffer, int count,
                               CancellationToken token) {
    // Each look schedules the next one: a long wait builds no chain of tasks.
    Async::Delay(PollInterval, token).ContinueWith([this, result, buffer, count, token](Task<void> waited) {
        try {
            // A cancelled token ends the delay with an error, which the catch turns into the end
            // of this read.
            waited.Get();
            if (auto read = TryRead(buffer, count, token)) {
                result->TrySetResult(*read);
                return;
            }
        } catch (...) {
            result->TrySetFromError(std::current_exception());
            return;
        }
        PollLater(result, buffer, count, token);
    });
}

std::optional<int> DataTaskStream::TryRead(uint8_t* buffer, int count, const CancellationToken& token) {
    if (!currentChunk_) {
        if (auto end = TakeCurrentChunk(token)) return end;
        if (!currentChunk_) return std::nullopt;
    }
    ThrowIfNeeded(token);
    return CopyFromCurrentChunk(buffer, count);
}

std::optional<int> DataTaskStream::TakeCurrentChunk(const CancellationToken& token) {
    std::lock_guard lock(ChunkLock);
    if (chunks_.empty()) {
        if (receivedAllData_ && position_ == length_) {
            ThrowIfNeeded(token);
            return 0;
        }
        return std::nullopt;
    }
    currentChunk_ = chunks_.front();
    currentChunkOffset_ = 0;
    return std::nullopt;
}

int DataTaskStream::CopyFromCurrentChunk(uint8_t* buffer, int count) {
    std::size_t left = currentChunk_->length() - currentChunkOffset_;
    // Example: a 100-byte chunk read to offset 60, with count 64, gives n = 40; the chunk is then
    // used up and dequeued. With count 16, n = 16 and the offset becomes 76.
    auto n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), left));
    std::memcpy(buffer, currentChunk_->bytes() + currentChunkOffset_, static_cast<std::size_t>(n));
    currentChunkOffset_ += static_cast<std::size_t>(n);
    position_ += n;
    if (currentChunkOffset_ == currentChunk_->length()) {
        std::shared_ptr<NSData> done;
        {
            std::lock_guard lock(ChunkLock);
            // The chunk is moved out of the queue under the lock and released only after the lock
            // is let go.
            done = std::move(chunks_.front());
            chunks_.pop_front();
        }
        currentChunk_.reset();
        currentChunkOffset_ = 0;
    }
    return n;
}

}  // namespace Quillnote::Html::Mac

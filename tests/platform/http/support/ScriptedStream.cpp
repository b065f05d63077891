/*
 * Serves the scripted chunks through a cursor made of a chunk index and an offset within that
 * chunk. ReadAsync wraps the synchronous Read in an already finished task.
 */
#include "tests/platform/http/support/ScriptedStream.h"

#include <algorithm>
#include <cstring>

namespace Platform::Http::Testing {

using namespace Platform::Runtime;

int ScriptedStream::Read(uint8_t* buffer, int count) {
    ThrowIfDisposed();
    // Past the last chunk, the failure is raised on this read and on every later one; without a
    // failure, each read reports end of stream.
    if (chunk_ == chunks_.size()) {
        if (failure_) std::rethrow_exception(failure_);
        return 0;
    }
    const std::string& chunk = chunks_[chunk_];
    // Example: for chunk "hello" at offset 2, a read of count 2 gives "ll", and the next read
    // starts at offset 4.
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(count), chunk.size() - offset_);
    std::memcpy(buffer, chunk.data() + offset_, size);
    offset_ += size;
    if (offset_ == chunk.size()) {
        ++chunk_;
        offset_ = 0;
    }
    readSizes_.push_back(static_cast<int>(size));
    return static_cast<int>(size);
}

Task<int> ScriptedStream::ReadAsync(uint8_t* buffer, int count, CancellationToken token) {
    // A canceled token takes precedence over any data or failure still left.
    if (token.IsCancellationRequested()) return Task<int>::FromCanceled();
    try {
        return Task<int>::FromResult(Read(buffer, count));
    } catch (...) {
        return Task<int>::FromException(std::current_exception());
    }
}

}  // namespace Platform::Http::Testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Foundation {

class NSData;

// The buffers that received bodies are delivered in: all of one size, so that a chunk never
// grows, and reused, so that a download that keeps pace with the network cycles through a few
// buffers instead of allocating (and first touching) fresh memory for every chunk. A chunk's
// buffer comes back when the last holder of its NSData lets it go, on whatever thread that is;
// beyond the few kept for reuse it is freed at once.
class ChunkBuffers {
public:
    static constexpr std::size_t Size = 256 * 1024;
    // Free buffers kept for reuse.
    static constexpr std::size_t Kept = 16;

    ChunkBuffers() = default;
    ChunkBuffers(const ChunkBuffers&) = delete;
    ChunkBuffers& operator=(const ChunkBuffers&) = delete;

    // The process's; lives until the process ends, as chunks handed out may.
    static ChunkBuffers& Shared();

    // A buffer of Size bytes, its content undefined.
    std::unique_ptr<uint8_t[]> Take();
    // The first length bytes of a buffer from Take, as an NSData that gives the buffer back.
    std::shared_ptr<NSData> Hand(std::unique_ptr<uint8_t[]> buffer, std::size_t length);
    // Free buffers kept now.
    std::size_t FreeCount() const;

private:
    void GiveBack(uint8_t* buffer);

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<uint8_t[]>> free_;  // guarded by lock_
};

}  // namespace Platform::Foundation

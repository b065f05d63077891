/*
 * Recycles byte buffers of Size bytes each. Take reuses a free buffer or allocates a new one, and
 * Hand wraps a filled buffer in an NSData whose deallocator returns it through GiveBack, which
 * keeps at most Kept buffers and frees the rest.
 */
#include "platform/foundation/ChunkBuffers.h"

#include "platform/foundation/NSData.h"

namespace Platform::Foundation {

ChunkBuffers& ChunkBuffers::Shared() {
    // Never destroyed: a chunk may be let go during the process's exit.
    static ChunkBuffers* shared = new ChunkBuffers();
    return *shared;
}

std::unique_ptr<uint8_t[]> ChunkBuffers::Take() {
    {
        std::lock_guard lock(lock_);
        if (!free_.empty()) {
            auto buffer = std::move(free_.back());
            free_.pop_back();
            return buffer;
        }
    }
    // The bytes of a new buffer are left uninitialized, so the caller must write them before
    // reading.
    return std::make_unique_for_overwrite<uint8_t[]>(Size);
}

std::shared_ptr<NSData> ChunkBuffers::Hand(std::unique_ptr<uint8_t[]> buffer, std::size_t length) {
    // length is only the valid part; the buffer is still Size bytes. The deallocator captures
    // this, which stays valid because the shared instance is never destroyed.
    auto data = std::make_shared<NSData>(buffer.get(), length,
                                         [this](void* bytes, std::size_t) { GiveBack(static_cast<uint8_t*>(bytes)); });
    // The buffer is released only after make_shared succeeds, so if that throws the unique_ptr
    // still frees it.
    buffer.release();  // the NSData owns it now
    return data;
}

std::size_t ChunkBuffers::FreeCount() const {
    std::lock_guard lock(lock_);
    return free_.size();
}

void ChunkBuffers::GiveBack(uint8_t* bytes) {
    // The buffer is owned again first, so it is freed when the list already holds Kept buffers.
    std::unique_ptr<uint8_t[]> buffer(bytes);
    std::lock_guard lock(lock_);
    if (free_.size() < Kept) free_.push_back(std::move(buffer));
}

}  // namespace Platform::Foundation

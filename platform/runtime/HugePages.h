#pragma once

#include <cstddef>

namespace Platform::Runtime {

// Memory for large buffers that the kernel may back with transparent huge pages: a block of at
// least LargeBlock bytes is mapped at a LargeBlock boundary and advised MADV_HUGEPAGE before
// anything touches it, so that first touching it costs one fault per 2 MiB instead of one per
// 4 KiB where the system offers huge pages. Smaller blocks come from the heap.
class HugePages {
public:
    HugePages() = delete;

    static constexpr std::size_t LargeBlock = 2 * 1024 * 1024;

    // std::bad_alloc when the memory cannot be had.
    static void* Allocate(std::size_t bytes);
    // A block of newBytes (more than bytes) holding the first `used` bytes of block (bytes as
    // given to Allocate), which is gone afterwards. A large block grows where it lies, or moves
    // with its pages: nothing is copied, and its memory is never held twice. std::bad_alloc
    // when the memory cannot be had; block is then unchanged.
    static void* Grow(void* block, std::size_t bytes, std::size_t newBytes, std::size_t used);
    // bytes: as given to Allocate.
    static void Free(void* block, std::size_t bytes) noexcept;
    // Whether the system gives huge pages to memory advised so ("always" or "madvise" in
    // /sys/kernel/mm/transparent_hugepage/enabled).
    static bool Offered();
};

}  // namespace Platform::Runtime

#include "platform/runtime/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace Platform::Runtime {

namespace {

std::size_t RoundUp(std::size_t bytes) { return (bytes + HugePages::LargeBlock - 1) & ~(HugePages::LargeBlock - 1); }

// length bytes of fresh memory at a LargeBlock boundary (length a multiple of LargeBlock).
void* MapAligned(std::size_t length) {
    if (length + HugePages::LargeBlock < length) throw std::bad_alloc();
    // Map one block more than needed and trim both ends to a block boundary.
    void* mapped = mmap(nullptr, length + HugePages::LargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    auto aligned = (start + HugePages::LargeBlock - 1) & ~(static_cast<std::uintptr_t>(HugePages::LargeBlock) - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    std::size_t tail = start + length + HugePages::LargeBlock - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    return reinterpret_cast<void*>(aligned);
}

// Advice only: without huge pages the block works the same.
void AdviseHugePages(void* block, std::size_t length) { madvise(block, length, MADV_HUGEPAGE); }

}  // namespace

void* HugePages::Allocate(std::size_t bytes) {
    if (bytes < LargeBlock) return ::operator new(bytes);
    std::size_t length = RoundUp(bytes);
    if (length < bytes) throw std::bad_alloc();
    void* block = MapAligned(length);
    AdviseHugePages(block, length);
    return block;
}

void* HugePages::Grow(void* block, std::size_t bytes, std::size_t newBytes, std::size_t used) {
    if (!block || bytes < LargeBlock) {
        void* grown = Allocate(newBytes);
        if (used > 0) std::memcpy(grown, block, used);
        Free(block, bytes);
        return grown;
    }
    std::size_t length = RoundUp(bytes);
    std::size_t newLength = RoundUp(newBytes);
    if (newLength < newBytes) throw std::bad_alloc();
    if (newLength <= length) return block;
    // Where it lies, when the addresses after it are free.
    if (mremap(block, length, newLength, 0) != MAP_FAILED) {
        AdviseHugePages(static_cast<char*>(block) + length, newLength - length);
        return block;
    }
    // Else its pages move to a new place (which the move replaces), at a block boundary so
    // that huge pages stay whole.
    void* place = MapAligned(newLength);
    void* moved = mremap(block, length, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, place);
    if (moved == MAP_FAILED) {
        munmap(place, newLength);
        throw std::bad_alloc();
    }
    AdviseHugePages(moved, newLength);
    return moved;
}

void HugePages::Free(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < LargeBlock) {
        ::operator delete(block);
        return;
    }
    munmap(block, RoundUp(bytes));
}

bool HugePages::Offered() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    if (!std::getline(setting, line)) return false;
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

}  // namespace Platform::Runtime

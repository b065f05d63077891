#include "platform/runtime/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <string>

namespace Platform::Runtime {

namespace {

std::size_t RoundUp(std::size_t bytes) { return (bytes + HugePages::LargeBlock - 1) & ~(HugePages::LargeBlock - 1); }

}  // namespace

void* HugePages::Allocate(std::size_t bytes) {
    if (bytes < LargeBlock) return ::operator new(bytes);
    std::size_t length = RoundUp(bytes);
    if (length < bytes || length + LargeBlock < length) throw std::bad_alloc();
    // Map one block more than needed and trim both ends to a block boundary.
    void* mapped = mmap(nullptr, length + LargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    auto aligned = (start + LargeBlock - 1) & ~(static_cast<std::uintptr_t>(LargeBlock) - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    std::size_t tail = start + length + LargeBlock - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Advice only: without huge pages the block works the same.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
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

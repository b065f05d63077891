#pragma once

#include "platform/runtime/HugePages.h"

#include <cstddef>
#include <new>
#include <utility>

namespace Platform::Runtime {

// A standard allocator over HugePages. Elements made without a value are left uninitialised
// (default-initialised), so that growing a byte buffer does not first write zeros into memory
// that is about to be overwritten.
template <typename T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(HugePages::Allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { HugePages::Free(block, count * sizeof(T)); }

    template <typename U>
    void construct(U* place) noexcept(noexcept(::new (static_cast<void*>(place)) U)) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace Platform::Runtime

/*
 * Keeps the bytes in one HugePages block that Reserve enlarges through HugePages::Grow, so
 * length_, capacity_ and position_ all describe a single buffer. Read and Write copy at position_
 * and advance it, while Seek and SetPosition only move it, possibly past the end. Every accessor
 * and operation other than the constructors first calls ThrowIfDisposed.
 */
#include "platform/runtime/MemoryStream.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/HugePages.h"

#include <algorithm>
#include <cstring>

namespace Platform::Runtime {

MemoryStream::MemoryStream(int64_t capacity) {
    if (capacity < 0) throw ArgumentOutOfRangeException("Non-negative number required.", "capacity");
    // A capacity of 0 reserves nothing, and data_ stays null until the first write.
    Reserve(static_cast<size_t>(capacity));
}

MemoryStream::MemoryStream(const std::vector<uint8_t>& data) {
    Reserve(data.size());
    if (!data.empty()) std::memcpy(data_, data.data(), data.size());
    length_ = data.size();
}

MemoryStream::~MemoryStream() { HugePages::Free(data_, capacity_); }

int64_t MemoryStream::Length() const {
    ThrowIfDisposed();
    return static_cast<int64_t>(length_);
}

int64_t MemoryStream::Position() const {
    ThrowIfDisposed();
    return position_;
}

void MemoryStream::SetPosition(int64_t position) {
    ThrowIfDisposed();
    if (position < 0) throw ArgumentOutOfRangeException("Non-negative number required.", "position");
    position_ = position;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    ThrowIfDisposed();
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Length();
    int64_t target;
    // The sum is checked for overflow before its sign is tested, and position_ is left unchanged
    // when this throws. For example, Seek(-5, End) on 3 bytes gives -2 and throws.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        throw IOException("An attempt was made to move the position before the beginning of the stream.");
    position_ = target;
    return position_;
}

int MemoryStream::Read(uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    int64_t length = Length();
    // A position at or past the end reads nothing and leaves position_ where it is.
    if (position_ >= length || count == 0) return 0;
    int n = static_cast<int>(std::min<int64_t>(count, length - position_));
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void MemoryStream::Write(const uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    if (count == 0) return;
    auto end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (end > length_) {
        // Doubling keeps a run of small writes linear.
        if (end > capacity_) Reserve(std::max({end, capacity_ * 2, MinimumGrowth}));
        // A gap left by seeking past the end reads as zeros.
        if (static_cast<size_t>(position_) > length_) std::memset(data_ + length_, 0, static_cast<size_t>(position_) - length_);
        // For example, writing 5 bytes at position 100 of a 10-byte stream zero-fills bytes 10..99
        // and sets the length to 105.
        length_ = end;
    }
    std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
    position_ += count;
}

int64_t MemoryStream::Capacity() const {
    ThrowIfDisposed();
    return static_cast<int64_t>(capacity_);
}

void MemoryStream::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Only the first length_ bytes are carried over. Grow may return a moved block, so the old
    // pointer must not be used afterwards.
    data_ = static_cast<uint8_t*>(HugePages::Grow(data_, capacity_, capacity, length_));
    capacity_ = capacity;
}

}  // namespace Platform::Runtime

#include "platform/runtime/MemoryStream.h"

#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cstring>

namespace Platform::Runtime {

MemoryStream::MemoryStream(int64_t capacity) {
    if (capacity < 0) throw ArgumentOutOfRangeException("Non-negative number required.", "capacity");
    data_.reserve(static_cast<size_t>(capacity));
}

MemoryStream::MemoryStream(const std::vector<uint8_t>& data) : data_(data.begin(), data.end()) {}

int64_t MemoryStream::Length() const {
    ThrowIfDisposed();
    return static_cast<int64_t>(data_.size());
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
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        throw IOException("An attempt was made to move the position before the beginning of the stream.");
    position_ = target;
    return position_;
}

int MemoryStream::Read(uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    int64_t length = Length();
    if (position_ >= length || count == 0) return 0;
    int n = static_cast<int>(std::min<int64_t>(count, length - position_));
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void MemoryStream::Write(const uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    if (count == 0) return;
    auto end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (end > data_.size()) {
        auto size = data_.size();
        // Doubling keeps a run of small writes linear.
        if (end > data_.capacity()) data_.reserve(std::max(end, data_.capacity() * 2));
        data_.resize(end);  // left uninitialised: the write below fills it
        // A gap left by seeking past the end reads as zeros.
        if (static_cast<size_t>(position_) > size) std::memset(data_.data() + size, 0, static_cast<size_t>(position_) - size);
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
}

int64_t MemoryStream::Capacity() const {
    ThrowIfDisposed();
    return static_cast<int64_t>(data_.capacity());
}

}  // namespace Platform::Runtime

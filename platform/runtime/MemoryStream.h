#pragma once

#include "platform/runtime/Stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Runtime {

// A growable, seekable stream over bytes in memory. Large buffers are given huge pages where
// the system offers them, and grow without copying what they hold (HugePages). Not thread-safe.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(int64_t capacity);
    // Starts at position 0 over the given bytes.
    explicit MemoryStream(const std::vector<uint8_t>& data);
    ~MemoryStream() override;

    bool CanRead() const override { return !IsDisposed(); }
    bool CanSeek() const override { return !IsDisposed(); }
    bool CanWrite() const override { return !IsDisposed(); }

    int64_t Length() const override;
    int64_t Position() const override;
    // The position may lie past the end: a write there fills the gap with zeros.
    void SetPosition(int64_t position) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int Read(uint8_t* buffer, int count) override;
    void Write(const uint8_t* buffer, int count) override;

    int64_t Capacity() const;
    // The bytes (Length() of them); valid until the next write.
    const uint8_t* Data() const { return data_; }
    // A copy of the bytes; still available after Dispose().
    std::vector<uint8_t> ToArray() const { return {data_, data_ + length_}; }

protected:
    std::string ObjectName() const override { return "MemoryStream"; }

private:
    // The first growth of a buffer makes room for at least this much: a run of small writes
    // does not double its way up from a few bytes.
    static constexpr std::size_t MinimumGrowth = 64 * 1024;

    void Reserve(std::size_t capacity);

    uint8_t* data_ = nullptr;  // a HugePages block of capacity_ bytes; null while capacity_ is 0
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    int64_t position_ = 0;
};

}  // namespace Platform::Runtime

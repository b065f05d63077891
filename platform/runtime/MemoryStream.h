#pragma once

#include "platform/runtime/HugePageAllocator.h"
#include "platform/runtime/Stream.h"

#include <cstdint>
#include <vector>

namespace Platform::Runtime {

// A growable, seekable stream over bytes in memory. Large buffers are given huge pages where
// the system offers them (HugePages). Not thread-safe.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(int64_t capacity);
    // Starts at position 0 over the given bytes.
    explicit MemoryStream(const std::vector<uint8_t>& data);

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
    const uint8_t* Data() const { return data_.data(); }
    // A copy of the bytes; still available after Dispose().
    std::vector<uint8_t> ToArray() const { return {data_.begin(), data_.end()}; }

protected:
    std::string ObjectName() const override { return "MemoryStream"; }

private:
    std::vector<uint8_t, HugePageAllocator<uint8_t>> data_;
    int64_t position_ = 0;
};

}  // namespace Platform::Runtime

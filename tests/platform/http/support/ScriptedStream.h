#pragma once

#include "platform/runtime/Stream.h"

#include <exception>
#include <string>
#include <vector>

namespace Platform::Http::Testing {

// A read-only stream that hands out the given chunks, one read each (a read asking for less
// gets the start of the chunk, the rest comes next), then raises the failure if one is given,
// else reads 0. Records the size of every read it returned.
class ScriptedStream : public Runtime::Stream {
public:
    explicit ScriptedStream(std::vector<std::string> chunks, std::exception_ptr failure = nullptr)
        : chunks_(std::move(chunks)), failure_(std::move(failure)) {}
    ~ScriptedStream() override { Dispose(); }

    bool CanRead() const override { return !IsDisposed(); }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return false; }
    int Read(uint8_t* buffer, int count) override;
    Runtime::Task<int> ReadAsync(uint8_t* buffer, int count, Runtime::CancellationToken token) override;

    const std::vector<int>& ReadSizes() const { return readSizes_; }

private:
    std::vector<std::string> chunks_;
    std::exception_ptr failure_;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
    std::vector<int> readSizes_;
};

}  // namespace Platform::Http::Testing

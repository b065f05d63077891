#pragma once

#include "platform/http/HttpContent.h"

#include <vector>

namespace Platform::Http {

// Content over bytes held in memory; it can be read and copied any number of times.
class ByteArrayContent : public HttpContent {
public:
    explicit ByteArrayContent(std::vector<uint8_t> bytes);
    explicit ByteArrayContent(const std::string& text);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

protected:
    Runtime::Task<void> SerializeToStreamAsync(Runtime::Stream& target, Runtime::CancellationToken token) override;
    Runtime::Task<std::shared_ptr<Runtime::Stream>> CreateContentReadStreamAsync(Runtime::CancellationToken token) override;
    bool TryComputeLength(int64_t& length) override;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace Platform::Http

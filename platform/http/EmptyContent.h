#pragma once

#include "platform/http/HttpContent.h"

namespace Platform::Http {

// A body of no bytes: what a response without content carries.
class EmptyContent : public HttpContent {
public:
    EmptyContent() = default;

protected:
    Runtime::Task<void> SerializeToStreamAsync(Runtime::Stream& target, Runtime::CancellationToken token) override;
    Runtime::Task<std::shared_ptr<Runtime::Stream>> CreateContentReadStreamAsync(Runtime::CancellationToken token) override;
    bool TryComputeLength(int64_t& length) override;
};

}  // namespace Platform::Http

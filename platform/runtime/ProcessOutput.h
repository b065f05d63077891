#pragma once

#include "platform/runtime/Stream.h"
#include "platform/runtime/Task.h"

#include <memory>
#include <mutex>
#include <string>

namespace Platform::Runtime {

// A redirected output of a child and the one reading of it to its end: later reads, in either
// form, give the same text.
class ProcessOutput {
public:
    explicit ProcessOutput(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

    Stream& GetStream() { return *stream_; }
    // On the pool.
    Task<std::string> ReadToEndAsync();
    // On this thread, unless a reading has started already.
    std::string ReadToEnd();

private:
    std::shared_ptr<Stream> stream_;
    std::mutex mutex_;
    Task<std::string> read_;  // guarded by mutex_
};

}  // namespace Platform::Runtime

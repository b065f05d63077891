#include "platform/runtime/ProcessOutput.h"

#include "platform/runtime/Async.h"
#include "platform/runtime/PipeStream.h"
#include "platform/runtime/TaskCompletionSource.h"

namespace Platform::Runtime {

Task<std::string> ProcessOutput::ReadToEndAsync() {
    std::lock_guard lock(mutex_);
    if (!read_.IsValid()) {
        auto stream = stream_;
        read_ = Async::Run([stream] { return PipeStream::ReadToEnd(*stream); });
    }
    return read_;
}

std::string ProcessOutput::ReadToEnd() {
    std::unique_lock lock(mutex_);
    if (read_.IsValid()) {
        lock.unlock();
        return read_.Get();
    }
    TaskCompletionSource<std::string> source;
    read_ = source.GetTask();
    lock.unlock();
    try {
        source.SetResult(PipeStream::ReadToEnd(*stream_));
    } catch (...) {
        source.SetException(std::current_exception());
    }
    return read_.Get();
}

}  // namespace Platform::Runtime

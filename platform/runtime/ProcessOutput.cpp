#include "platform/runtime/ProcessOutput.h"

#include "platform/runtime/Async.h"
#include "platform/runtime/PipeStream.h"
#include "platform/runtime/TaskCompletionSource.h"

#include <algorithm>

namespace Platform::Runtime {

namespace {
// How often a reading that waits for bytes looks whether it is to end.
constexpr TimeSpan kEndingCheck = TimeSpan::FromMilliseconds(20);
}  // namespace

ProcessOutput::ProcessOutput(std::shared_ptr<PipeStream> stream) : stream_(std::move(stream)) {}

Stream& ProcessOutput::GetStream() { return *stream_; }

Task<std::string> ProcessOutput::ReadToEndAsync() {
    std::lock_guard lock(mutex_);
    if (!read_.IsValid()) read_ = Async::Run([self = shared_from_this()] { return self->Read(); });
    return read_;
}

std::string ProcessOutput::ReadToEnd() {
    std::unique_lock lock(mutex_);
    Task<std::string> reading = read_.IsValid() ? read_ : ReadOnThisThread(lock);
    if (lock.owns_lock()) lock.unlock();
    return reading.Get();
}

std::string ProcessOutput::ReadSoFar(TimeSpan limit) {
    std::unique_lock lock(mutex_);
    ending_ = true;
    Task<std::string> reading = read_.IsValid() ? read_ : ReadOnThisThread(lock);
    if (lock.owns_lock()) lock.unlock();
    // Asked to end, the reading takes a moment at most; a failed one leaves what it read before.
    reading.Wait(limit);
    lock.lock();
    return text_;
}

Task<std::string> ProcessOutput::ReadOnThisThread(std::unique_lock<std::mutex>& lock) {
    TaskCompletionSource<std::string> source;
    read_ = source.GetTask();
    lock.unlock();
    try {
        source.SetResult(Read());
    } catch (...) {
        source.SetException(std::current_exception());
    }
    return source.GetTask();
}

std::string ProcessOutput::Read() {
    uint8_t buffer[65536];
    while (!IsEnding()) {
        if (!stream_->WaitReadable(kEndingCheck)) continue;
        int count = stream_->Read(buffer, sizeof buffer);
        if (count <= 0) {
            std::lock_guard lock(mutex_);
            return text_;
        }
        Append(buffer, count);
    }
    // What the pipe holds now, and nothing written after: a process the child started may go on
    // writing, or hold the pipe open without writing.
    for (int left = stream_->Available(); left > 0;) {
        int count = stream_->Read(buffer, std::min(left, static_cast<int>(sizeof buffer)));
        if (count <= 0) break;
        Append(buffer, count);
        left -= count;
    }
    std::lock_guard lock(mutex_);
    return text_;
}

void ProcessOutput::Append(const uint8_t* bytes, int count) {
    std::lock_guard lock(mutex_);
    text_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

bool ProcessOutput::IsEnding() {
    std::lock_guard lock(mutex_);
    return ending_;
}

}  // namespace Platform::Runtime

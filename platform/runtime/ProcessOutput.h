#pragma once

#include "platform/runtime/Stream.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"

#include <memory>
#include <mutex>
#include <string>

namespace Platform::Runtime {

class PipeStream;

// A redirected output of a child and the one reading of it: to its end, or, when asked, to what
// the pipe holds at that moment. Later reads, in any form, give the same text.
class ProcessOutput : public std::enable_shared_from_this<ProcessOutput> {
public:
    explicit ProcessOutput(std::shared_ptr<PipeStream> stream);

    Stream& GetStream();
    // On the pool.
    Task<std::string> ReadToEndAsync();
    // On this thread, unless a reading has started already.
    std::string ReadToEnd();
    // What was written so far, without waiting for the end of the output: the reading (this
    // thread's, when none has started) ends with the bytes the pipe holds now. Waits up to the
    // limit for that; after it, gives what has been read by then.
    std::string ReadSoFar(TimeSpan limit);

private:
    // Reads until the end of the output or until asked to end; the text read, in full.
    std::string Read();
    // The reading, run here: called with the lock held and none started, returns it ended and
    // the lock released.
    Task<std::string> ReadOnThisThread(std::unique_lock<std::mutex>& lock);
    void Append(const uint8_t* bytes, int count);
    bool IsEnding();

    const std::shared_ptr<PipeStream> stream_;
    std::mutex mutex_;
    Task<std::string> read_;  // guarded by mutex_
    std::string text_;        // guarded by mutex_; what the reading has taken so far
    bool ending_ = false;     // guarded by mutex_; the reading takes what the pipe holds, and ends
};

}  // namespace Platform::Runtime

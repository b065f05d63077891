#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Foundation {

class NSError;
class NSInputStream;
class NSRunLoop;

// Reads a request's body stream for a transfer, on a pool thread, only when libcurl has
// asked for bytes and none are waiting: so a stream that blocks in read holds up its own
// task only, never the session's network thread. The session registers as the stream's
// client, schedules it on the session's run loop, opens it, reads it, and closes it at the
// end, after a failure, or when the transfer gives up.
class BodyStreamPump : public std::enable_shared_from_this<BodyStreamPump> {
public:
    // wake: called on the pump's thread when bytes, the end or a failure are ready (the
    // transfer then unpauses itself on its network thread).
    BodyStreamPump(std::shared_ptr<NSInputStream> stream, std::shared_ptr<NSRunLoop> runLoop,
                   std::function<void()> wake);
    ~BodyStreamPump();

    enum class Result { Bytes, Wait, End, Failed };
    // Network thread: copies up to `capacity` ready bytes into buffer. Wait means nothing is
    // ready yet: a read has been started and wake() will be called.
    Result Take(uint8_t* buffer, std::size_t capacity, std::size_t& taken);
    // The stream's error after Failed (an error of the layer's own when the stream gave none
    // or raised one).
    std::shared_ptr<NSError> Error() const;
    // The transfer is done with the stream: it is closed once no read is running.
    void Finish();

private:
    void ReadOnPool(std::size_t wanted);
    void CloseStream();

    const std::shared_ptr<NSInputStream> stream_;
    const std::shared_ptr<NSRunLoop> runLoop_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    bool opened_ = false;          // guarded by mutex_
    bool reading_ = false;         // guarded by mutex_: a pool thread is in the stream's read
    bool ended_ = false;           // guarded by mutex_
    bool finished_ = false;        // guarded by mutex_: the transfer let go
    bool closed_ = false;          // guarded by mutex_
    std::shared_ptr<NSError> error_;  // guarded by mutex_
    std::vector<uint8_t> ready_;   // guarded by mutex_
    std::size_t readyAt_ = 0;      // guarded by mutex_
};

}  // namespace Platform::Foundation

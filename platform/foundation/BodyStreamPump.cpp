/*
 * Carries a request body from an NSInputStream to libcurl's read callback without blocking the
 * network thread. Take hands out bytes left from the last read, or reports the end or a failure;
 * otherwise it posts ReadOnPool to the thread pool, and reading_ keeps at most one read in flight.
 * ReadOnPool opens the stream on its first run, reads up to the requested size, stores the outcome
 * under mutex_ and then calls wake_. Finish and a read that ends or fails both lead to
 * CloseStream, whose work closed_ limits to one run.
 */
#include "platform/foundation/BodyStreamPump.h"

#include "platform/foundation/NSInputStream.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURLError.h"
#include "platform/runtime/ThreadPool.h"

#include <algorithm>
#include <cstring>

namespace Platform::Foundation {

namespace {
// The session reads on demand and needs no events; the registration shows it is the client.
void IgnoreEvent(CFReadStreamRef, CFStreamEventType, void*) {}

constexpr CFOptionFlags AllEvents = kCFStreamEventOpenCompleted | kCFStreamEventHasBytesAvailable |
                                    kCFStreamEventErrorOccurred | kCFStreamEventEndEncountered;
}  // namespace

BodyStreamPump::BodyStreamPump(std::shared_ptr<NSInputStream> stream, std::shared_ptr<NSRunLoop> runLoop,
                               std::function<void()> wake)
    : stream_(std::move(stream)), runLoop_(std::move(runLoop)), wake_(std::move(wake)) {}

BodyStreamPump::~BodyStreamPump() = default;

BodyStreamPump::Result BodyStreamPump::Take(uint8_t* buffer, std::size_t capacity, std::size_t& taken) {
    taken = 0;
    std::size_t wanted = 0;
    {
        std::lock_guard lock(mutex_);
        if (readyAt_ < ready_.size()) {
            // Leftover bytes are handed out before any new read. For example, 100 ready bytes and
            // a capacity of 64 give 64 now and 36 on the next call.
            taken = std::min(capacity, ready_.size() - readyAt_);
            std::memcpy(buffer, ready_.data() + readyAt_, taken);
            readyAt_ += taken;
            return Result::Bytes;
        }
        // These checks come after the buffer on purpose: bytes already read go out before the end
        // or a failure is reported.
        if (error_) return Result::Failed;
        if (ended_) return Result::End;
        // A read is already running and will call wake_, so no second read is posted.
        if (reading_) return Result::Wait;
        reading_ = true;
        wanted = capacity;
    }
    // The lambda holds shared_from_this, so the pump lives until the read ends even if the
    // transfer drops it; the pump must therefore be owned by a shared_ptr. The read is posted
    // after the lock is released.
    Runtime::ThreadPool::Shared().Post([self = shared_from_this(), wanted] { self->ReadOnPool(wanted); });
    return Result::Wait;
}

void BodyStreamPump::ReadOnPool(std::size_t wanted) {
    std::vector<uint8_t> bytes(wanted);
    long read = -1;
    std::shared_ptr<NSError> error;
    try {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // opened_ is set before the stream is opened so that CloseStream knows there is
            // something to undo. Only the first read registers, schedules and opens the stream.
            first = !opened_;
            opened_ = true;
        }
        if (first) {
            // The context stays default, so IgnoreEvent gets a null info pointer and there is
            // nothing to retain or release.
            CFStreamClientContext context;
            stream_->setCFClientFlags(AllEvents, IgnoreEvent, &context);
            stream_->scheduleInRunLoop(runLoop_, NSDefaultRunLoopMode);
            stream_->open();
        }
        // A stream already in the error state is not read; its error is taken below.
        if (stream_->streamStatus() == NSStreamStatusError) {
            read = -1;
        } else {
            read = stream_->read(bytes.data(), bytes.size());
        }
        if (read < 0) error = stream_->streamError();
    } catch (...) {
        read = -1;
        error = NSURLError::ErrorFromException(std::current_exception(), {});
    }
    // A failure always carries an error, so Error() after Failed is never null.
    if (read < 0 && !error) error = NSURLError::ErrorWithCode(NSURLErrorUnknown, {});

    bool close = false;
    {
        std::lock_guard lock(mutex_);
        reading_ = false;
        if (read < 0) {
            error_ = error;
        } else if (read == 0) {
            ended_ = true;
        } else {
            // ready_ is replaced rather than appended to; Take posts a read only once the buffer
            // is used up, so no bytes are lost.
            bytes.resize(static_cast<std::size_t>(read));
            ready_ = std::move(bytes);
            readyAt_ = 0;
        }
        // Close here when the transfer finished during the read (Finish left the closing to this
        // thread), or when the stream has ended or failed.
        close = finished_ || read <= 0;
    }
    if (close) CloseStream();
    // wake_ runs after the lock is released and after any close.
    wake_();
}

std::shared_ptr<NSError> BodyStreamPump::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void BodyStreamPump::Finish() {
    bool close = false;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        // While a read runs, closing is left to ReadOnPool, which sees finished_ once its read
        // returns.
        close = !reading_;
    }
    if (close) {
        auto self = shared_from_this();
        // The close runs on the pool, not on the thread that calls Finish.
        Runtime::ThreadPool::Shared().Post([self] { self->CloseStream(); });
    }
}

void BodyStreamPump::CloseStream() {
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        // A second call finds closed_ set and does nothing.
        if (closed_) return;
        closed_ = true;
        opened = opened_;
    }
    if (!opened) return;
    try {
        stream_->close();
        // Undoes the first read's steps: close the stream, unschedule it, then clear the client
        // with no events and a null callback.
        stream_->removeFromRunLoop(runLoop_, NSDefaultRunLoopMode);
        CFStreamClientContext context;
        stream_->setCFClientFlags(kCFStreamEventNone, nullptr, &context);
    } catch (...) {
        // The body has been sent or given up: an error while letting go changes nothing.
    }
}

}  // namespace Platform::Foundation

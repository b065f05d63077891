#pragma once

#include "platform/foundation/CFRunLoop.h"
#include "platform/foundation/CFStreamClientContext.h"
#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Foundation {

class NSError;
class NSRunLoop;

enum NSStreamStatus : unsigned long {
    NSStreamStatusNotOpen = 0,
    NSStreamStatusOpening = 1,
    NSStreamStatusOpen = 2,
    NSStreamStatusReading = 3,
    NSStreamStatusWriting = 4,
    NSStreamStatusAtEnd = 5,
    NSStreamStatusClosed = 6,
    NSStreamStatusError = 7,
};

// A source of bytes read in order, meant to be subclassed: every method is virtual and the
// base's answers are those of a stream with nothing to give. A request carries one as its
// body stream; the session registers as its client, schedules it on a run loop of its own,
// opens it and reads it on its own threads as it needs bytes.
class NSInputStream : public NSObject {
public:
    NSInputStream() = default;

    virtual void open() {}
    virtual void close() {}
    // Up to maxLength bytes into buffer: how many were read, 0 at the end, -1 on an error
    // (then streamError tells which). The base reads nothing: 0.
    virtual long read(uint8_t* buffer, std::size_t maxLength);
    // The base offers no buffer of its own: false, with *buffer null and *length 0.
    virtual bool getBuffer(uint8_t** buffer, std::size_t* length);
    virtual bool hasBytesAvailable() { return false; }
    virtual NSStreamStatus streamStatus() { return NSStreamStatusNotOpen; }
    virtual std::shared_ptr<NSError> streamError() { return nullptr; }
    virtual std::shared_ptr<NSObject> propertyForKey(const std::string& key);
    virtual bool setProperty(std::shared_ptr<NSObject> value, const std::string& key);
    // The base adds this stream to (removes it from) the run loop's sources for the mode.
    virtual void scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode);
    virtual void removeFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode);
    // Registers a client for the events in `flags`, replacing the previous one. The base
    // keeps no clients: false.
    virtual bool setCFClientFlags(CFOptionFlags flags, CFReadStreamClientCallBack callback,
                                  CFStreamClientContext* context);
};

}  // namespace Platform::Foundation

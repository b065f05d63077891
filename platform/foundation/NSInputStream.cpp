/*
 * Base-class bodies for the input stream. Reads, buffers, properties and client registration all
 * answer as an empty stream. Scheduling hands the stream itself to the run loop's Core Foundation
 * source list for a mode.
 */
#include "platform/foundation/NSInputStream.h"

#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Exception.h"

namespace Platform::Foundation {

long NSInputStream::read(uint8_t*, std::size_t) { return 0; }

bool NSInputStream::getBuffer(uint8_t** buffer, std::size_t* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    return false;
}

std::shared_ptr<NSObject> NSInputStream::propertyForKey(const std::string&) { return nullptr; }

bool NSInputStream::setProperty(std::shared_ptr<NSObject>, const std::string&) { return false; }

void NSInputStream::scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode) {
    // A null run loop throws MissingArgumentException before Core Foundation is touched.
    if (!runLoop) throw Runtime::MissingArgumentException("runLoop");
    // The stream object itself is the source. Removal must name the same mode to take it out
    // again.
    CFRunLoopAddSource(runLoop->getCFRunLoop(), this, mode);
}

void NSInputStream::removeFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode) {
    if (!runLoop) throw Runtime::MissingArgumentException("runLoop");
    CFRunLoopRemoveSource(runLoop->getCFRunLoop(), this, mode);
}

bool NSInputStream::setCFClientFlags(CFOptionFlags, CFReadStreamClientCallBack, CFStreamClientContext*) { return false; }

}  // namespace Platform::Foundation

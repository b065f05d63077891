/*
 * Implements BodyInputStream. The exported selector methods forward to same-named operations,
 * which hold the stream status, the client's CF callback registration and any read error. Open and
 * Schedule raise events to the client directly. Read raises end-of-stream once a seekable wrapped
 * stream's position reaches its length. The Objective-C class is registered once per process, on
 * first construction.
 */
#include "Quillnote.Html.Mac.Installer/transport/BodyInputStream.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/ScopeExit.h"
#include "platform/runtime/Stream.h"

#include <climits>

namespace Quillnote::Html::Mac {

using namespace Platform::Foundation;
using Platform::Runtime::Errors::Message;
using Platform::Runtime::Errors::TypeName;

namespace {

void RegisterClass() {
    // A function-local static initializes once, even when the first constructions race, so the
    // class is never registered twice.
    static const bool registered = [] {
        ObjCRuntime::RegisterClass<BodyInputStream>("Quillnote_Html_Mac_UrlSessionHandler_BodyInputStream",
                                                    "NSInputStream");
        return true;
    }();
    (void)registered;
}

}  // namespace

BodyInputStream::BodyInputStream(std::shared_ptr<Platform::Runtime::Stream> stream)
    : stream_(std::move(stream)), runLoopSource_(this) {
    RegisterClass();
}

BodyInputStream::~BodyInputStream() {
    // Exceptions are swallowed because one leaving a destructor would terminate the process.
    try {
        Dispose();
    } catch (...) {
        // Nobody is left to tell: the body was sent, or its request has ended without it.
    }
}

NSStreamStatus BodyInputStream::streamStatus() {
    return Status();
}

void BodyInputStream::open() {
    Open();
}

void BodyInputStream::close() {
    Close();
}

long BodyInputStream::read(uint8_t* buffer, std::size_t maxLength) {
    return Read(buffer, maxLength);
}

std::shared_ptr<NSError> BodyInputStream::streamError() {
    return Error();
}

bool BodyInputStream::hasBytesAvailable() {
    // The wait for bytes happens inside the wrapped stream's read.
    return true;
}

// No internal buffer is offered, so the caller must use read:maxLength:.
bool BodyInputStream::getBuffer(uint8_t** buffer, std::size_t* length) {
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    return false;
}

// No stream properties are supported: reads give null and writes are refused.
std::shared_ptr<NSObject> BodyInputStream::propertyForKey(const std::string&) { return nullptr; }

bool BodyInputStream::setProperty(std::shared_ptr<NSObject>, const std::string&) { return false; }

bool BodyInputStream::setCFClientFlags(CFOptionFlags flags, CFReadStreamClientCallBack callback,
                                       CFStreamClientContext* context) {
    return SetCFClientFlags(flags, callback, context);
}

void BodyInputStream::scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop,
                                        const CFRunLoopMode& mode) {
    Schedule(runLoop, mode);
}

void BodyInputStream::removeFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop,
                                        const CFRunLoopMode& mode) {
    Unschedule(runLoop, mode);
}

void BodyInputStream::Open() {
    status_ = NSStreamStatusOpen;
    Notify(kCFStreamEventOpenCompleted);
}

// Only the status changes; the wrapped stream is disposed by Dispose, not here.
void BodyInputStream::Close() { status_ = NSStreamStatusClosed; }

long BodyInputStream::Read(uint8_t* buffer, std::size_t maxLength) {
    try {
        // One read of the wrapped stream takes at most a 32-bit count.
        auto count = static_cast<int>(std::min<std::size_t>(maxLength, INT_MAX));
        int read = stream_->Read(buffer, count);
        // A read made from inside a callback skips the end check, so an end event is not raised
        // from within another notification.
        if (!notifying_) {
            notifying_ = true;
            Platform::Runtime::ScopeExit clear([this] { notifying_ = false; });
            // Only a seekable stream can be seen at its end here; for a stream that cannot seek,
            // no end event or AtEnd status is set.
            if (stream_->CanSeek() && stream_->Position() == stream_->Length()) {
                Notify(kCFStreamEventEndEncountered);
                status_ = NSStreamStatusAtEnd;
            }
        }
        return read;
    } catch (...) {
        auto error = std::current_exception();
        std::string message = Message(error);
        // The error's domain is the exception's type name with code 0, and its message fills both
        // the description and the failure reason.
        error_ = NSError::errorWithDomain(TypeName(error), 0,
                                          {{NSLocalizedDescriptionKey, message}, {NSLocalizedFailureReasonErrorKey, message}});
        // -1 is the input stream's error return; streamError then hands out error_.
        return -1;
    }
}

std::shared_ptr<NSError> BodyInputStream::Error() {
    // A read error of this object takes precedence over the base class's error.
    return error_ ? error_ : NSInputStream::streamError();
}

bool BodyInputStream::SetCFClientFlags(CFOptionFlags flags, CFReadStreamClientCallBack callback,
                                       CFStreamClientContext* context) {
    // A null context or one whose version is not 0 is refused and leaves the previous registration
    // in place.
    if (!context) return false;
    CFStreamClientContext copied = *context;
    if (copied.version != 0) return false;
    // The old info is released and the new one retained, so each registration holds exactly one
    // retain on its info, where the context supplies those callbacks.
    if (clientContext_.release && clientContext_.info) clientContext_.release(clientContext_.info);
    clientContext_ = copied;
    if (clientContext_.retain && clientContext_.info) clientContext_.retain(clientContext_.info);
    clientFlags_ = flags;
    clientCallback_ = callback;
    return true;
}

void BodyInputStream::Schedule(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode) {
    // The run loop refuses an empty mode (MissingArgumentException "mode").
    CFRunLoopAddSource(runLoop->getCFRunLoop(), runLoopSource_, mode);
    if (notifying_) return;
    notifying_ = true;
    Platform::Runtime::ScopeExit clear([this] { notifying_ = false; });
    // Because hasBytesAvailable always answers true, bytes are announced as soon as the stream is
    // scheduled; reads then block inside the wrapped stream.
    Notify(kCFStreamEventHasBytesAvailable);
}

void BodyInputStream::Unschedule(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode) {
    CFRunLoopRemoveSource(runLoop->getCFRunLoop(), runLoopSource_, mode);
}

void BodyInputStream::Dispose() {
    if (stream_) stream_->Dispose();
}

void BodyInputStream::Notify(CFStreamEventType event) {
    // Events the client did not register for, or any event with no callback set, are dropped. With
    // flags holding only OpenCompleted, an EndEncountered event is ignored.
    if ((clientFlags_ & event) == 0 || !clientCallback_) return;
    clientCallback_(this, event, clientContext_.info);
}

}  // namespace Quillnote::Html::Mac

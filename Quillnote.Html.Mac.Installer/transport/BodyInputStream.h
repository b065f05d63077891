#pragma once

#include "platform/foundation/NSInputStream.h"

#include <memory>

namespace Platform::Runtime {
class Stream;
}

namespace Quillnote::Html::Mac {

// A request body that exists as a stream of the program, offered to the URL session as an
// input stream (registered as Quillnote_Html_Mac_UrlSessionHandler_BodyInputStream). It adds
// nothing to the bytes and never seeks the wrapped stream. Its events reach the registered
// client synchronously, inside open, scheduleInRunLoop:forMode: and read:maxLength:; a read
// error never escapes (read answers -1 and streamError tells it).
//
// The platform calls it from threads of its choosing, one call at a time: it takes no lock.
class BodyInputStream : public Platform::Foundation::NSInputStream {
public:
    // The wrapped stream is read from its current position.
    explicit BodyInputStream(std::shared_ptr<Platform::Runtime::Stream> stream);
    // Disposes: the release by its last holder (the request that carries it, the transfer that
    // reads it) is its disposal.
    ~BodyInputStream() override;

    // Entry points of the exported selectors.
    Platform::Foundation::NSStreamStatus streamStatus() override;
    void open() override;
    void close() override;
    long read(uint8_t* buffer, std::size_t maxLength) override;
    std::shared_ptr<Platform::Foundation::NSError> streamError() override;
    bool hasBytesAvailable() override;
    bool getBuffer(uint8_t** buffer, std::size_t* length) override;
    std::shared_ptr<Platform::Foundation::NSObject> propertyForKey(const std::string& key) override;
    bool setProperty(std::shared_ptr<Platform::Foundation::NSObject> value, const std::string& key) override;
    bool setCFClientFlags(Platform::Foundation::CFOptionFlags flags, Platform::Foundation::CFReadStreamClientCallBack callback,
                          Platform::Foundation::CFStreamClientContext* context) override;
    void scheduleInRunLoop(const std::shared_ptr<Platform::Foundation::NSRunLoop>& runLoop,
                           const Platform::Foundation::CFRunLoopMode& mode) override;
    void removeFromRunLoop(const std::shared_ptr<Platform::Foundation::NSRunLoop>& runLoop,
                           const Platform::Foundation::CFRunLoopMode& mode) override;

    // The operations behind them.
    Platform::Foundation::NSStreamStatus Status() const { return status_; }
    void Open();
    void Close();
    long Read(uint8_t* buffer, std::size_t maxLength);
    std::shared_ptr<Platform::Foundation::NSError> Error();
    bool SetCFClientFlags(Platform::Foundation::CFOptionFlags flags, Platform::Foundation::CFReadStreamClientCallBack callback,
                          Platform::Foundation::CFStreamClientContext* context);
    void Schedule(const std::shared_ptr<Platform::Foundation::NSRunLoop>& runLoop, const Platform::Foundation::CFRunLoopMode& mode);
    void Unschedule(const std::shared_ptr<Platform::Foundation::NSRunLoop>& runLoop,
                    const Platform::Foundation::CFRunLoopMode& mode);

    // Disposes the wrapped stream.
    void Dispose();

private:
    // Calls the client's callback when it registered for the event.
    void Notify(Platform::Foundation::CFStreamEventType event);

    std::shared_ptr<Platform::Runtime::Stream> stream_;
    Platform::Foundation::NSStreamStatus status_ = Platform::Foundation::NSStreamStatusNotOpen;
    std::shared_ptr<Platform::Foundation::NSError> error_;
    Platform::Foundation::CFOptionFlags clientFlags_ = Platform::Foundation::kCFStreamEventNone;
    Platform::Foundation::CFReadStreamClientCallBack clientCallback_ = nullptr;
    Platform::Foundation::CFStreamClientContext clientContext_{};
    // The stream's own platform object stands for its run-loop source.
    Platform::Foundation::CFRunLoopSourceRef runLoopSource_;
    // Set while Schedule notifies and while Read looks for the end, so that a client calling
    // back from its callback does not start a second one. Not a lock.
    bool notifying_ = false;
};

}  // namespace Quillnote::Html::Mac

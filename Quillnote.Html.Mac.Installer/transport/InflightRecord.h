#pragma once

#include "platform/runtime/CancellationTokenRegistration.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/TaskCompletionSource.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Platform::Http {
class HttpRequestMessage;
class HttpResponseMessage;
}  // namespace Platform::Http

namespace Quillnote::Html::Mac {

class DataTaskStream;

// One request in flight: made by SendAsync, held in the handler's in-flight table under its
// data task, filled and ended by the session delegate, its body read through Stream. It holds
// neither its data task nor the handler.
class InflightRecord {
public:
    InflightRecord(std::optional<std::string> requestUrl, Platform::Runtime::CancellationToken callerToken,
                   std::shared_ptr<Platform::Http::HttpRequestMessage> request);
    InflightRecord(const InflightRecord&) = delete;
    InflightRecord& operator=(const InflightRecord&) = delete;

    const Platform::Runtime::TaskCompletionSource<std::shared_ptr<Platform::Http::HttpResponseMessage>>&
    CompletionSource() const {
        return completionSource_;
    }
    const std::shared_ptr<DataTaskStream>& Stream() const { return stream_; }

    // Guards the hand-over of the response (ResponseSent) and StoredError.
    std::mutex RecordLock;
    // The request URI in absolute form; none when the request has none.
    const std::optional<std::string> RequestUrl;
    // The target of the last followed redirect. Delegate queue only.
    std::optional<std::string> CurrentUrl;
    // Cancelled when the request ends abnormally; the response content copies and the
    // hand-over watch it.
    Platform::Runtime::CancellationTokenSource CancellationSource;
    const std::shared_ptr<Platform::Http::HttpRequestMessage> Request;
    // Built by the delegate when the response arrives. Delegate queue only.
    std::shared_ptr<Platform::Http::HttpResponseMessage> Response;
    // A failure recorded by a challenge; the request's failure if its task ends with an error
    // (for a missing certificate, only with an error that it caused: see below).
    std::exception_ptr StoredError;  // guarded by RecordLock
    // With a recorded missing certificate, the server (host, port) that asked for it; none for
    // a recorded failure of any other kind.
    std::optional<std::pair<std::string, long>> CertificateAskedBy;  // guarded by RecordLock
    bool Redirected = false;           // delegate queue only
    bool CrossOriginRedirect = false;  // delegate queue only
    bool ResponseSent = false;         // guarded by RecordLock
    // Once it is cancelled, the delegate no longer finds this record.
    const Platform::Runtime::CancellationToken CallerToken;
    // SendAsync's cancellation callback. Set under InflightLock while the record is entered;
    // released only by whoever removed the record from the table.
    Platform::Runtime::CancellationTokenRegistration CallerRegistration;

private:
    // Continues its waiters on the pool, never on the thread that completes it.
    Platform::Runtime::TaskCompletionSource<std::shared_ptr<Platform::Http::HttpResponseMessage>> completionSource_{true};
    std::shared_ptr<DataTaskStream> stream_;
};

}  // namespace Quillnote::Html::Mac

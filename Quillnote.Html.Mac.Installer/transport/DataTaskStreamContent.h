#pragma once

#include "Quillnote.Html.Mac.Installer/transport/DirectStreamContent.h"

#include <functional>
#include <memory>
#include <mutex>

namespace Quillnote::Html::Mac {

// The content of a transport response: a DirectStreamContent over the request's
// DataTaskStream that runs a callback (which ends the request) when it is first disposed or
// destroyed.
class DataTaskStreamContent : public DirectStreamContent {
public:
    DataTaskStreamContent(std::shared_ptr<Platform::Runtime::Stream> content, int bufferSize,
                          Platform::Runtime::CancellationToken cancellationToken, std::function<void()> onDisposed);
    ~DataTaskStreamContent() override;

    using DirectStreamContent::Dispose;

protected:
    // Runs OnDisposed once, however often and from however many threads the content is
    // disposed, then disposes the stream and the content.
    void Dispose(bool disposing) override;

private:
    std::mutex onDisposedLock_;
    std::function<void()> onDisposed_;  // guarded by onDisposedLock_; taken out by the first disposal
};

}  // namespace Quillnote::Html::Mac

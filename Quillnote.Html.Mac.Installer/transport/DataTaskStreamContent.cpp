/*
 * Ties a response's content to the end of its request. Construction stores the token that every
 * copy reads with, and the first disposal, whether explicit or from the destructor, runs the
 * callback before the base content is disposed.
 */
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStreamContent.h"

namespace Quillnote::Html::Mac {

DataTaskStreamContent::DataTaskStreamContent(std::shared_ptr<Platform::Runtime::Stream> content,
                                             int bufferSize,
                                             Platform::Runtime::CancellationToken cancellationToken,
                                             std::function<void()> onDisposed)
    : DirectStreamContent(std::move(content), bufferSize), onDisposed_(std::move(onDisposed)) {
    // This is set in the constructor body because cancellationToken_ is a member of the base
    // class.
    cancellationToken_ = std::move(cancellationToken);
}

DataTaskStreamContent::~DataTaskStreamContent() { Dispose(); }

void DataTaskStreamContent::Dispose(bool disposing) {
    std::function<void()> onDisposed;
    {
        std::lock_guard lock(onDisposedLock_);
        onDisposed.swap(onDisposed_);
    }
    if (onDisposed) onDisposed();
    DirectStreamContent::Dispose(disposing);
}

}  // namespace Quillnote::Html::Mac

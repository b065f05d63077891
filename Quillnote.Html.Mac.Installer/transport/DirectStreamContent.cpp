/*
 * Wraps a program stream as stream content; each copy uses the stored cancellationToken_ in place
 * of the token its caller passes, which is ignored.
 */
#include "Quillnote.Html.Mac.Installer/transport/DirectStreamContent.h"

namespace Quillnote::Html::Mac {

DirectStreamContent::DirectStreamContent(std::shared_ptr<Platform::Runtime::Stream> content,
                                         int bufferSize)
    : StreamContent(std::move(content), bufferSize) {}

Platform::Runtime::Task<void> DirectStreamContent::SerializeToStreamAsync(
    Platform::Runtime::Stream& target, Platform::Runtime::CancellationToken) {
    return StreamContent::SerializeToStreamAsync(target, cancellationToken_);
}

}  // namespace Quillnote::Html::Mac

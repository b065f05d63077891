#pragma once

#include "platform/http/StreamContent.h"

#include <memory>

namespace Quillnote::Html::Mac {

// HTTP content over a stream of the program, handed out directly as the read stream: a
// seekable stream is copied from the position it had at construction on every copy, one that
// cannot seek can be copied once ("The stream was already consumed. It cannot be read
// again."). Every copy reads with the content's own cancellation token, none unless a derived
// class sets one.
class DirectStreamContent : public Platform::Http::StreamContent {
public:
    // MissingArgumentException "content" for no stream; ArgumentOutOfRangeException
    // "Buffer size must be >0" ("bufferSize") for a buffer size of 0 or less.
    DirectStreamContent(std::shared_ptr<Platform::Runtime::Stream> content, int bufferSize);

protected:
    Platform::Runtime::Task<void> SerializeToStreamAsync(Platform::Runtime::Stream& target,
                                                         Platform::Runtime::CancellationToken token) override;

    Platform::Runtime::CancellationToken cancellationToken_;  // set by a derived constructor only
};

}  // namespace Quillnote::Html::Mac

#pragma once

#include <memory>

namespace Platform::Http {
class HttpMessageHandler;
}

namespace Quillnote::Html::Mac {

// The HTTP message handler of every package download, and of the diagnostics' HEAD requests
// through the platform's URL-loading system.
class UpdateDownloadHandler {
public:
    UpdateDownloadHandler() = delete;

    // A new UrlSessionHandler over a new ephemeral configuration: one-day request and resource
    // limits, local cache data ignored and no URL cache. Nothing is shared between handlers.
    static std::shared_ptr<Platform::Http::HttpMessageHandler> Create();
};

}  // namespace Quillnote::Html::Mac

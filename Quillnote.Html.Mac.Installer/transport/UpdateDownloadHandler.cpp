/*
 * Builds the session configuration for downloads and wraps it in a new UrlSessionHandler.
 */
#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"

#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/foundation/NSURLSessionConfiguration.h"

namespace Quillnote::Html::Mac {

namespace {
// One day in seconds, 24 × 60 × 60 = 86400, which is the unit both timeout setters take.
constexpr double OneDay = 86400;
}

std::shared_ptr<Platform::Http::HttpMessageHandler> UpdateDownloadHandler::Create() {
    using namespace Platform::Foundation;
    auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    configuration->setTimeoutIntervalForRequest(OneDay);
    configuration->setTimeoutIntervalForResource(OneDay);
    // Ignoring local cache data while also having no URL cache sends every request to the network.
    configuration->setRequestCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    configuration->setURLCache(nullptr);
    return std::make_shared<UrlSessionHandler>(configuration);
}

}  // namespace Quillnote::Html::Mac

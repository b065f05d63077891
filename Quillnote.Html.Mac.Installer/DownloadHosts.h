#pragma once

#include "updater-library/Downloader.h"
#include "updater-library/IDownloadEventHandler.h"

#include <memory>
#include <string>
#include <vector>

namespace Quillnote::Html::Mac {

// The download hosts of this product: the updater library's downloader set up with the
// product's folder and package name, the primary host built into it, then the fallback host.
class DownloadHosts {
public:
    DownloadHosts() = delete;

    // The fallback base URLs (scheme and host only), one list shared by every downloader.
    static const std::shared_ptr<const std::vector<std::string>>& Fallbacks();

    // channel: "Live", "Beta" or "Testing"; listener may be null.
    static std::shared_ptr<Quillnote::Updater::Downloader> CreateDownloader(
        const std::string& channel, std::shared_ptr<Quillnote::Updater::IDownloadEventHandler> listener);
};

}  // namespace Quillnote::Html::Mac

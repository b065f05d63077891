/*
 * Builds the updater library's downloader for one channel, giving each downloader the same shared
 * fallback host list.
 */
#include "Quillnote.Html.Mac.Installer/DownloadHosts.h"

namespace Quillnote::Html::Mac {

namespace {
constexpr const char* kProductFolder = "Quillnote.Html.Mac2";
constexpr const char* kPackageName = "Quillnote.Html.Mac";
}  // namespace

const std::shared_ptr<const std::vector<std::string>>& DownloadHosts::Fallbacks() {
    // A function-local static is built once, on the first call, with initialization the language
    // makes thread-safe, so every caller gets the same pointer.
    static const auto fallbacks = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
        "https://quillnote.azureedge.net",
    });
    return fallbacks;
}

std::shared_ptr<Quillnote::Updater::Downloader> DownloadHosts::CreateDownloader(
    const std::string& channel, std::shared_ptr<Quillnote::Updater::IDownloadEventHandler> listener) {
    auto downloader = std::make_shared<Quillnote::Updater::Downloader>(kProductFolder, kPackageName, channel, std::move(listener));
    downloader->SetFallbackBaseUrls(Fallbacks());
    return downloader;
}

}  // namespace Quillnote::Html::Mac

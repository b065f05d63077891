/*
 * Checks how the installer's download hosts build downloaders: every downloader shares one
 * fallback list object, the package path is built from the channel, and a download that fails
 * everywhere tries the primary host and then the fallback.
 */
#include "Quillnote.Html.Mac.Installer/DownloadHosts.h"
#include "platform/http/HttpRequestException.h"
#include "platform/runtime/Exception.h"
#include "tests/platform/http/support/FakeHttpMessageHandler.h"

#include <gtest/gtest.h>

using Quillnote::Html::Mac::DownloadHosts;
using namespace Quillnote::Updater;
using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;

TEST(DownloadHostsTest, DownloadersShareTheOneFallbackList) {
    const auto& fallbacks = DownloadHosts::Fallbacks();
    EXPECT_EQ(*fallbacks, std::vector<std::string>{"https://quillnote.azureedge.net"});
    auto first = DownloadHosts::CreateDownloader("Live", nullptr);
    auto second = DownloadHosts::CreateDownloader("Beta", nullptr);
    // Comparing shared pointers checks that both downloaders hold the very same list object, not
    // just equal contents.
    EXPECT_EQ(first->FallbackBaseUrls(), fallbacks);
    EXPECT_EQ(second->FallbackBaseUrls(), fallbacks);
    EXPECT_EQ(second->PackagePath(), "Quillnote.Html.Mac2/Beta/Quillnote.Html.Mac.qnpkg");
}

TEST(DownloadHostsTest, FirstDownloadTriesThePrimaryHostThenTheFallbackOnceEach) {
    auto handler = std::make_shared<FakeHttpMessageHandler>([](HttpRequestMessage&, CancellationToken) -> std::shared_ptr<HttpResponseMessage> {
        throw HttpRequestException("Connection refused");
    });
    // The fake answers every request by throwing, so every host fails.
    Downloader::UseHandler(handler);
    auto downloader = DownloadHosts::CreateDownloader("Live", nullptr);

    EXPECT_THROW(downloader->DownloadFromBaseUrls(downloader->PackagePath(), std::nullopt), DownloadException);
    // Exactly two URLs: unlike a downloader with a lone base URL, the primary is not retried when
    // a fallback exists.
    EXPECT_EQ(handler->RequestedUrls(),
              (std::vector<std::string>{"https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg",
                                        "https://quillnote.azureedge.net/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg"}));
}

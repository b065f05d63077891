// The downloader over the transport, as the installer runs it after Program's step 4.
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "tests/updater-library/ProgressRecorder.h"
#include "updater-library/Downloader.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Testing {
namespace {

using Quillnote::Updater::Downloader;

TEST_F(TransportTest, TheDownloaderGetsThePackageWholeWithProgressOnlyWhenItsLengthIsKnown) {
    Downloader::UseHandler(UpdateDownloadHandler::Create());
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* file;  // nginx compresses .txt files
        bool progress;
    };
    for (const Case& scenario : {Case{"Live/Quillnote.Html.Mac.qnpkg", true}, Case{"Beta/notes.txt", false}}) {
        SCOPED_TRACE(scenario.file);
        nginx_->AddFile(std::string("Quillnote.Html.Mac2/") + scenario.file, text);
        auto progress = std::make_shared<Updater::Testing::ProgressRecorder>();
        Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", progress);
        downloader.SetPrimaryBaseUrl(nginx_->Url(""));
        auto stream = downloader.DownloadFromBaseUrls(std::string("Quillnote.Html.Mac2/") + scenario.file, std::nullopt);
        ASSERT_TRUE(stream);
        auto bytes = stream->ToArray();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
        if (scenario.progress) {
            ASSERT_FALSE(progress->Values.empty());
            EXPECT_EQ(progress->Values.back(), 100);
            EXPECT_TRUE(std::is_sorted(progress->Values.begin(), progress->Values.end()));
        } else {
            EXPECT_TRUE(progress->Values.empty());
        }
    }
    Downloader::UseHandler(Downloader::CreateDefaultHandler());
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Testing

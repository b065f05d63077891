/*
 * Tests the downloader against a fake HTTP handler that each test installs as the process-wide
 * handler, so every download goes through scripted responses. A parameterised suite sends body
 * sizes and an announced length through one download. It then checks the stream's length and
 * position, the recorded percents and that the body was released. Single tests cover the paths and
 * the base URL list, the refusal of a null handler, a body announced as too large for memory, and
 * the inactivity limit on a step that blocks inside the call.
 */
#include "platform/runtime/Exception.h"
#include "tests/platform/http/support/FakeHttpMessageHandler.h"
#include "tests/platform/http/support/ScriptedStream.h"
#include "tests/updater-library/ProgressRecorder.h"
#include "updater-library/Downloader.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Quillnote::Updater;
using namespace Quillnote::Updater::Testing;
using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;

namespace {

// One progress scenario: the body's reads, the Content-Length header to send (none when empty),
// and the percents the recorder must end with.
struct ProgressCase {
    const char* name;
    std::vector<std::string> reads;  // what each read of the body returns
    std::optional<int64_t> announced;
    std::vector<int> progress;
};

// Lets the test framework print a case by its name rather than by its bytes.
void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

// Builds one read per size, each a run of that many 'q' bytes; {3, 3, 94} gives reads of 3, 3 and
// 94 bytes, 100 in all.
std::vector<std::string> Reads(std::initializer_list<std::size_t> sizes) {
    std::vector<std::string> reads;
    for (auto size : sizes) reads.emplace_back(size, 'q');
    return reads;
}

// A body whose first read hands out bytes at once and whose second read waits inside the call,
// watching its token, before it hands back a task (as a reader that polls for data does); the
// third read ends the body.
class WaitingInsideReadStream : public Stream {
public:
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return false; }
    int Read(uint8_t* buffer, int count) override { return ReadAsync(buffer, count, {}).Get(); }
    // The read counter decides the reply. Read 0 fills the whole buffer, read 1 blocks up to 2 s
    // on the token and returns a canceled task if the token fires, and every later read returns 0
    // to end the body.
    Task<int> ReadAsync(uint8_t* buffer, int count, CancellationToken token) override {
        int read = reads_++;
        if (read > 1) return Task<int>::FromResult(0);
        if (read == 1 && token.WaitHandleWait(TimeSpan::FromSeconds(2))) return Task<int>::FromCanceled();
        std::fill(buffer, buffer + count, uint8_t{'q'});
        return Task<int>::FromResult(count);
    }

private:
    int reads_ = 0;
};

std::vector<int> OneToHundred() {
    std::vector<int> values;
    for (int i = 1; i <= 100; ++i) values.push_back(i);
    return values;
}

}  // namespace

class DownloaderProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(DownloaderProgressTest, ReportsEachWholePercentOnceWhenTheLengthIsAnnounced) {
    const auto& c = GetParam();
    std::shared_ptr<ScriptedStream> body;
    // The handler makes a fresh body for each request, so body holds the stream of the last
    // request, the one later checked as disposed.
    Downloader::UseHandler(std::make_shared<FakeHttpMessageHandler>([&](HttpRequestMessage&, CancellationToken) {
        body = std::make_shared<ScriptedStream>(c.reads);
        auto response = FakeHttpMessageHandler::Respond(200, body);
        if (c.announced) response->Content()->Headers().TryAddWithoutValidation("Content-Length", std::to_string(*c.announced));
        return response;
    }));
    auto recorder = std::make_shared<ProgressRecorder>();
    Downloader downloader("Product", "Package", "Live", recorder);

    // There is only one base URL, so a failure here would be retried once; the fake always answers
    // 200.
    auto stream = downloader.DownloadFromBaseUrls(downloader.PackagePath(), std::nullopt);
    ASSERT_NE(stream, nullptr);
    std::size_t total = 0;
    for (const auto& read : c.reads) total += read.size();
    EXPECT_EQ(stream->Length(), static_cast<int64_t>(total));
    EXPECT_EQ(stream->Position(), 0);
    // With an announced length of 10000, reads of 8192 and 1808 give 81.92 and then 100, so the
    // recorder holds 81 and 100.
    EXPECT_EQ(recorder->Values, c.progress);
    // The downloader disposes the body on its way out, on success as well.
    EXPECT_TRUE(body->IsDisposed());
}

// zeroLength and noLength report nothing, because progress needs a positive length.
// shorterThanAnnounced stops at 50 (10000 of 20000). longerThanAnnounced reaches 60, then holds at
// 100 for 6000 and 14192 of 5000 without repeating it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DownloaderProgressTest,
    ::testing::Values(ProgressCase{"twoReads", Reads({8192, 1808}), 10000, {81, 100}},
                      ProgressCase{"oneRead", Reads({5000}), 5000, {100}},
                      ProgressCase{"noLength", Reads({8192, 1808}), std::nullopt, {}},
                      ProgressCase{"zeroLength", Reads({10}), 0, {}},
                      ProgressCase{"shortReads", Reads({3, 3, 94}), 100, {3, 6, 100}},
                      ProgressCase{"byteByByte", std::vector<std::string>(100, "q"), 100, OneToHundred()},
                      ProgressCase{"shorterThanAnnounced", Reads({8192, 1808}), 20000, {40, 50}},
                      ProgressCase{"longerThanAnnounced", Reads({3000, 3000, 8192}), 5000, {60, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloaderTest, PathsAndBaseUrls) {
    Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Beta", nullptr);
    EXPECT_EQ(downloader.PackagePath(), "Quillnote.Html.Mac2/Beta/Quillnote.Html.Mac.qnpkg");
    EXPECT_EQ(downloader.ReleaseInfoPath(), "Quillnote.Html.Mac2/Beta/Quillnote.releaseInfo");
    // An empty channel is not rejected: it leaves an empty segment between the two slashes.
    EXPECT_EQ(Downloader("F", "P", "", nullptr).PackagePath(), "F//P.qnpkg");
    EXPECT_EQ(downloader.InactivityTimeout(), TimeSpan::FromSeconds(60));
    EXPECT_EQ(downloader.BaseUrls(), std::vector<std::string>{"https://download.quillnote.com"});

    downloader.SetFallbackBaseUrls(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"https://b.test", "https://c.test"}));
    auto baseUrls = downloader.BaseUrls();
    EXPECT_EQ(baseUrls, (std::vector<std::string>{"https://download.quillnote.com", "https://b.test", "https://c.test"}));
    // BaseUrls hands out a fresh copy, so clearing it leaves the downloader's list at three.
    baseUrls.clear();
    EXPECT_EQ(downloader.BaseUrls().size(), 3u);
    // Before any successful download the failures list is empty and no base URL has served.
    EXPECT_TRUE(downloader.Failures()->empty());
    EXPECT_EQ(downloader.ServedBaseUrl(), std::nullopt);
}

TEST(DownloaderTest, UseHandlerRefusesNoneAndKeepsTheCurrentClient) {
    auto before = Downloader::Client();
    try {
        Downloader::UseHandler(nullptr);
        FAIL() << "accepted";
    } catch (const MissingArgumentException& e) {
        EXPECT_EQ(e.ParamName(), "handler");
    }
    // The refused handler leaves the shared client as it was, and every client is made with no
    // overall time-out.
    EXPECT_EQ(Downloader::Client(), before);
    EXPECT_EQ(before->Timeout(), TimeSpan::Infinite);
}

TEST(DownloaderTest, BodyLargerThanMemoryCanHoldIsRefusedBeforeReading) {
    std::shared_ptr<ScriptedStream> body;
    Downloader::UseHandler(std::make_shared<FakeHttpMessageHandler>([&](HttpRequestMessage&, CancellationToken) {
        body = std::make_shared<ScriptedStream>(Reads({10}));
        auto response = FakeHttpMessageHandler::Respond(200, body);
        // 3000000000 exceeds the in-memory limit of INT32_MAX (2147483647), so the download fails
        // on the header alone.
        response->Content()->Headers().TryAddWithoutValidation("Content-Length", "3000000000");
        return response;
    }));
    Downloader downloader("F", "P", "Live", nullptr);

    try {
        downloader.DownloadFromBaseUrls("F/Live/P.qnpkg", std::nullopt);
        FAIL() << "no error";
    } catch (const DownloadException& e) {
        // The one base URL is tried twice, but failures keep one entry per URL holding its last
        // error, so front() is that error.
        auto error = e.Failures()->front().Error();
        EXPECT_TRUE(Errors::Is<InvalidDataException>(error));
        EXPECT_NE(Errors::Message(error).find("3000000000"), std::string::npos) << Errors::Message(error);
    }
    // The last body made was never read, because the limit is checked before the read loop.
    EXPECT_TRUE(body->ReadSizes().empty());
}

// The limit holds for a step that waits before it hands back its task, not only for one that
// waits on its task afterwards.
TEST(DownloaderTest, InactivityLimitCoversAStepThatWaitsInsideTheCall) {
    struct Case {
        const char* name;
        bool stallInSend;
        int attempts;  // a stall before the body is tried again, one inside it is not
    };
    // In send, the handler blocks on the token, so the request itself times out; nothing was
    // received, so the single base URL is tried a second time. In read, the first read delivers
    // bytes and the second blocks, so the download counts as served and ends without another
    // request.
    for (const auto& c : {Case{"send", true, 2}, Case{"read", false, 1}}) {
        auto handler = std::make_shared<FakeHttpMessageHandler>([c](HttpRequestMessage&, CancellationToken token) {
            if (c.stallInSend && token.WaitHandleWait(TimeSpan::FromSeconds(2))) throw TaskCanceledException("The operation was canceled.");
            return FakeHttpMessageHandler::Respond(200, std::make_shared<WaitingInsideReadStream>());
        });
        Downloader::UseHandler(handler);
        // A 200 ms limit against a 2 s stall: the token fires long before the stall would end.
        Downloader downloader("F", "P", "Live", nullptr, TimeSpan::FromMilliseconds(200));

        try {
            downloader.DownloadFromBaseUrls("F/Live/P.qnpkg", std::nullopt);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const DownloadException& e) {
            ASSERT_EQ(e.Failures()->size(), 1u) << c.name;
            auto error = e.Failures()->front().Error();
            ASSERT_TRUE(Errors::Is<TimeoutException>(error)) << c.name << ": " << Errors::ToString(error);
            // 200 ms is formatted as 0.2 seconds.
            EXPECT_EQ(Errors::Message(error), "Nothing received for 0.2 s") << c.name;
            // The timeout carries the cancellation raised by the step as its inner error.
            EXPECT_TRUE(Errors::Is<OperationCanceledException>(Errors::Inner(error))) << c.name;
        }
        EXPECT_EQ(handler->RequestedUrls().size(), static_cast<std::size_t>(c.attempts)) << c.name;
    }
}

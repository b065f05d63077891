/*
 * Runs the downloader against local HTTP and HTTPS test servers with a 300 ms inactivity limit. A
 * table of primary-host failures checks the error recorded for the primary URL and whether the
 * fallback is still tried: it is only when the failure came before any body byte. Further tests
 * cover retrying a lone base URL, preferring the fallback that last served, checksum letter case,
 * progress reporting and certificate trust.
 */
#include "platform/http/AuthenticationException.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketException.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Hashing.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/updater-library/ProgressRecorder.h"
#include "updater-library/Downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Quillnote::Updater;
using namespace Quillnote::Updater::Testing;
using namespace Platform::Http;
using namespace Platform::Http::Testing;
using namespace Platform::Runtime;
using namespace Quillnote::Testing;

namespace {

constexpr const char* kPath = "Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
const TimeSpan kInactivity = TimeSpan::FromMilliseconds(300);

std::string Target() { return std::string("/") + kPath; }

// A base URL on a port with no listener, so connecting is refused and no request reaches any
// server.
std::string ClosedPortUrl() {
    return "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
}

std::string Content(MemoryStream& stream) { return std::string(stream.Data(), stream.Data() + stream.Length()); }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A downloader against local servers, with a fresh socket handler and short limits.
class DownloaderIntegrationTest : public ::testing::Test {
protected:
    // Each test installs a newly created handler, so a handler set by another test, such as a
    // throwing fake, is not used here.
    void SetUp() override { Downloader::UseHandler(Downloader::CreateDefaultHandler()); }

    std::unique_ptr<Downloader> Make(const std::string& primary, std::vector<std::string> fallbacks = {},
                                     std::shared_ptr<IDownloadEventHandler> listener = nullptr) {
        // A new downloader per call; tests pass kPath to DownloadFromBaseUrls themselves rather
        // than relying on its own package path.
        auto downloader = std::make_unique<Downloader>("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", listener, kInactivity);
        downloader->SetPrimaryBaseUrl(primary);
        downloader->SetFallbackBaseUrls(std::make_shared<const std::vector<std::string>>(std::move(fallbacks)));
        return downloader;
    }

    // Returns the failure list of the DownloadException the download throws; a normal return
    // records a test failure and yields nullptr, so callers assert non-null first.
    static DownloadException::FailureList FailuresOf(const std::function<void()>& download) {
        try {
            download();
        } catch (const DownloadException& e) {
            return e.Failures();
        }
        ADD_FAILURE() << "no DownloadException";
        return nullptr;
    }
};

// One row of the failure table: what the primary host does, and what the download makes of it.
struct FailureRow {
    const char* name;
    // Sets the primary server up; returns the primary base URL.
    std::function<std::string(TestHttpServer&)> primary;
    // Expected digest passed to the download; nullopt for rows that test no checksum.
    std::optional<std::string> checksum;
    // A body had begun (or failed its check): the download ends at once, the fallback untried.
    bool ends;
    std::function<void(const std::exception_ptr&)> check;
};

// Makes gtest print a row by its name instead of its raw bytes.
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

std::string Serve(TestHttpServer& server, TestResponse response) {
    server.Route(Target(), std::move(response));
    return server.Url();
}

// The inner OperationCanceledException shows the timeout wraps a cancelled request; 300 ms prints
// as 0.3 s.
void ExpectTimeout(const std::exception_ptr& error) {
    ASSERT_TRUE(Errors::Is<TimeoutException>(error)) << Errors::ToString(error);
    EXPECT_EQ(Errors::Message(error), "Nothing received for 0.3 s");
    EXPECT_TRUE(Errors::Is<OperationCanceledException>(Errors::Inner(error)));
}

void ExpectMessage(const std::exception_ptr& error, const std::string& message) {
    ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
    EXPECT_EQ(Errors::Message(error), message);
}

const std::string kBody = PatternBody(100000);

std::vector<FailureRow> FailureRows() {
    return {
        {"refused", [](TestHttpServer&) { return ClosedPortUrl(); }, std::nullopt, false,
         [](const std::exception_ptr& error) {
             ASSERT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
             // The innermost error in the chain must be a SocketException reporting a refused
             // connection.
             auto* socket = dynamic_cast<const SocketException*>(Errors::Get(Errors::Innermost(error)));
             ASSERT_NE(socket, nullptr);
             EXPECT_EQ(socket->ErrorCodeName(), "ConnectionRefused");
         }},
        {"statusWithReason", [](TestHttpServer& s) { return Serve(s, TestResponse::WithStatus(404, "Not Found")); },
         std::nullopt, false,
         [](const std::exception_ptr& error) {
             ExpectMessage(error, "Response status code does not indicate success: 404 (Not Found).");
         }},
        {"statusWithoutReason", [](TestHttpServer& s) { return Serve(s, TestResponse::WithStatus(599, "")); },
         std::nullopt, false,
         [](const std::exception_ptr& error) { ExpectMessage(error, "Response status code does not indicate success: 599."); }},
        {"noContent",
         [](TestHttpServer& s) {
             auto response = TestResponse::WithStatus(204, "No Content");
             // No framing at all, so the 204 carries no body; this yields the same empty-response
             // error as a 200 with Content-Length 0.
             response.Framing = TestResponse::BodyFraming::None;
             return Serve(s, response);
         },
         std::nullopt, false,
         [](const std::exception_ptr& error) { ExpectMessage(error, "The server returned an empty response."); }},
        {"emptyWithLengthZero", [](TestHttpServer& s) { return Serve(s, TestResponse::Ok("")); }, std::nullopt, false,
         [](const std::exception_ptr& error) { ExpectMessage(error, "The server returned an empty response."); }},
        {"stallBeforeHeaders",
         [](TestHttpServer& s) {
             auto response = TestResponse::Ok(kBody);
             // The row expects an inactivity timeout, so with this negative delay the headers
             // never arrive; no body byte has come, so the fallback is still tried.
             response.DelayBeforeHeaders = std::chrono::milliseconds(-1);
             return Serve(s, response);
         },
         std::nullopt, false, ExpectTimeout},
        {"tooLargeAnnounced",
         [](TestHttpServer& s) {
             auto response = TestResponse::Ok("tiny");
             // Announces a length far above the 4 bytes sent before the stall. The expected error
             // is InvalidDataException naming that length, not a timeout, so the announced length
             // alone is refused, and since ends is false the fallback is still tried.
             response.Headers = {{"Content-Length", "2147483648"}};
             response.StallAfter = 4;
             return Serve(s, response);
         },
         std::nullopt, false,
         [](const std::exception_ptr& error) {
             ASSERT_TRUE(Errors::Is<InvalidDataException>(error)) << Errors::ToString(error);
             EXPECT_NE(Errors::Message(error).find("2147483648"), std::string::npos);
         }},
        {"stallAfterFirstChunk",
         [](TestHttpServer& s) {
             auto response = TestResponse::Ok(kBody);
             // 8192 body bytes arrive before the stall, so the timeout ends the download with the
             // fallback untried.
             response.StallAfter = 8192;
             return Serve(s, response);
         },
         std::nullopt, true, ExpectTimeout},
        {"droppedInBody",
         [](TestHttpServer& s) {
             auto response = TestResponse::Ok(kBody);
             // The connection closes after 30000 of the 100000 bytes, hence "at least 70000
             // additional bytes expected".
             response.DropAfter = 30000;
             return Serve(s, response);
         },
         std::nullopt, true,
         [](const std::exception_ptr& error) {
             ASSERT_TRUE(Errors::Is<IOException>(error)) << Errors::ToString(error);
             EXPECT_EQ(Errors::Message(error), "The response ended prematurely, with at least 70000 additional bytes expected.");
         }},
        {"checksumMismatch", [](TestHttpServer& s) { return Serve(s, TestResponse::Ok(kBody)); },
         std::string(64, 'A'), true,
         [](const std::exception_ptr& error) {
             // The whole body arrived and failed its check against a digest that does not match,
             // so the fallback is not tried.
             ASSERT_TRUE(Errors::Is<InvalidDataException>(error)) << Errors::ToString(error);
             EXPECT_EQ(Errors::Message(error), "Checksum mismatch");
         }},
    };
}

}  // namespace

class DownloaderFailureTableTest : public DownloaderIntegrationTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(DownloaderFailureTableTest, PrimaryFailureIsRecordedAndTheFallbackTriedOnlyBeforeTheBody) {
    const auto& row = GetParam();
    TestHttpServer primary;
    TestHttpServer fallback;
    fallback.Route(Target(), TestResponse::Ok(kBody));
    // For the refused row the primary server stays unused and a closed-port URL is returned
    // instead.
    auto downloader = Make(row.primary(primary), {fallback.Url()});
    std::string primaryUrl = downloader->PrimaryBaseUrl() + "/" + kPath;

    if (row.ends) {
        auto failures = FailuresOf([&] { downloader->DownloadFromBaseUrls(kPath, row.checksum); });
        ASSERT_NE(failures, nullptr);
        ASSERT_EQ(failures->size(), 1u);
        EXPECT_EQ(failures->front().Url(), primaryUrl);
        row.check(failures->front().Error());
        // Once a body has begun or failed its check, the fallback server sees no request.
        EXPECT_EQ(fallback.RequestCount(Target()), 0);
        // A failed download leaves no served base URL.
        EXPECT_EQ(downloader->ServedBaseUrl(), std::nullopt);
    } else {
        auto stream = downloader->DownloadFromBaseUrls(kPath, row.checksum);
        ASSERT_NE(stream, nullptr);
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print both 100000-byte
        // strings.
        EXPECT_TRUE(Content(*stream) == kBody);
        ASSERT_EQ(downloader->Failures()->size(), 1u);
        EXPECT_EQ(downloader->Failures()->front().Url(), primaryUrl);
        row.check(downloader->Failures()->front().Error());
        EXPECT_EQ(downloader->ServedBaseUrl(), fallback.Url());
    }
    // At most one, not exactly one: the refused row never reaches this server, and the primary is
    // not retried when a fallback exists.
    EXPECT_LE(primary.RequestCount(Target()), 1);
}

// Each row's name becomes the test name suffix, so names must stay unique and use only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, DownloaderFailureTableTest, ::testing::ValuesIn(FailureRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloaderIntegrationTest, SingleBaseUrlIsTriedAgainOnlyWhenNoBodyByteHadArrived) {
    TestHttpServer server;
    server.Route("/" + std::string(kPath), TestResponse::WithStatus(500, "Internal Server Error"));
    auto failing = Make(server.Url());
    auto failures = FailuresOf([&] { failing->DownloadFromBaseUrls(kPath, std::nullopt); });
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures->size(), 1u);
    // Two requests with no fallback: the failure before any body byte was retried once, yet only
    // one failure is recorded.
    EXPECT_EQ(server.RequestCount(Target()), 2);

    TestHttpServer dropping;
    auto dropped = TestResponse::Ok(kBody);
    // The connection drops after 1000 body bytes, so the same lone URL is not retried and gets one
    // request.
    dropped.DropAfter = 1000;
    dropping.Route(Target(), dropped);
    auto afterBody = Make(dropping.Url());
    EXPECT_THROW(afterBody->DownloadFromBaseUrls(kPath, std::nullopt), DownloadException);
    EXPECT_EQ(dropping.RequestCount(Target()), 1);

    TestHttpServer flaky;
    int calls = 0;
    flaky.Route(Target(), [&](const TestRequest&) {
        auto response = TestResponse::Ok(kBody);
        // Only the first request stalls before its headers; the retry serves the body, and a
        // failure overcome this way leaves the failure list empty.
        if (++calls == 1) response.DelayBeforeHeaders = std::chrono::milliseconds(-1);
        return response;
    });
    auto retried = Make(flaky.Url());
    auto stream = retried->DownloadFromBaseUrls(kPath, std::nullopt);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(Content(*stream) == kBody);
    EXPECT_TRUE(retried->Failures()->empty());
    EXPECT_EQ(flaky.RequestCount(Target()), 2);
}

TEST_F(DownloaderIntegrationTest, FallbackThatServedIsTriedFirstNextTime) {
    TestHttpServer primary;
    primary.Route(Target(), TestResponse::WithStatus(404, "Not Found"));
    TestHttpServer fallback;
    fallback.Route(Target(), TestResponse::Ok(kBody));
    auto downloader = Make(primary.Url(), {fallback.Url()});

    ASSERT_NE(downloader->DownloadFromBaseUrls(kPath, std::nullopt), nullptr);
    auto firstFailures = downloader->Failures();
    EXPECT_EQ(firstFailures->size(), 1u);
    EXPECT_EQ(downloader->ServedBaseUrl(), fallback.Url());

    ASSERT_NE(downloader->DownloadFromBaseUrls(kPath, std::nullopt), nullptr);
    // The second download starts at the fallback that served last time and succeeds there, so the
    // primary still has only its first request.
    EXPECT_EQ(primary.RequestCount(Target()), 1);
    EXPECT_EQ(fallback.RequestCount(Target()), 2);
    EXPECT_TRUE(downloader->Failures()->empty());
    // Each download brings a new failure list; the list handed out earlier keeps its one entry.
    EXPECT_NE(downloader->Failures(), firstFailures);
    EXPECT_EQ(firstFailures->size(), 1u);
}

TEST_F(DownloaderIntegrationTest, ChecksumMatchesInEitherLetterCase) {
    TestHttpServer server;
    server.Route(Target(), TestResponse::Ok(kBody));
    // The digest is tried as returned and lowered, so the comparison ignores letter case.
    std::string digest = Sha256Hex(reinterpret_cast<const uint8_t*>(kBody.data()), kBody.size());
    for (const auto& expected : {digest, Lower(digest)}) {
        auto downloader = Make(server.Url());
        auto stream = downloader->DownloadFromBaseUrls(kPath, expected);
        ASSERT_NE(stream, nullptr) << expected;
        // The returned stream is positioned at its start, ready to read.
        EXPECT_EQ(stream->Position(), 0);
        EXPECT_TRUE(Content(*stream) == kBody);
    }
}

TEST_F(DownloaderIntegrationTest, ProgressOnTheWireEndsAtHundredAndNeedsALength) {
    TestHttpServer server;
    auto announced = TestResponse::Ok(kBody);
    // Writes in 4096-byte pieces so the announced-length download reports progress in several
    // steps.
    announced.WriteSize = 4096;
    server.Route("/len/" + std::string(kPath), announced);
    auto chunked = TestResponse::Ok(kBody);
    chunked.Framing = TestResponse::BodyFraming::Chunked;
    server.Route("/chunked/" + std::string(kPath), chunked);

    auto recorder = std::make_shared<ProgressRecorder>();
    ASSERT_NE(Make(server.Url("/len"), {}, recorder)->DownloadFromBaseUrls(kPath, std::nullopt), nullptr);
    ASSERT_FALSE(recorder->Values.empty());
    // Reports end at 100, rise strictly (sorted with no two neighbours equal) and begin above 0.
    EXPECT_EQ(recorder->Values.back(), 100);
    EXPECT_TRUE(std::is_sorted(recorder->Values.begin(), recorder->Values.end()));
    EXPECT_EQ(std::adjacent_find(recorder->Values.begin(), recorder->Values.end()), recorder->Values.end());
    EXPECT_GT(recorder->Values.front(), 0);

    auto silent = std::make_shared<ProgressRecorder>();
    auto stream = Make(server.Url("/chunked"), {}, silent)->DownloadFromBaseUrls(kPath, std::nullopt);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(Content(*stream) == kBody);
    // Chunked framing announces no length, so no progress is reported, yet the body still arrives
    // whole.
    EXPECT_TRUE(silent->Values.empty());
}

class DownloaderHttpsTest : public DownloaderIntegrationTest {
protected:
    void SetUp() override {
        // The authority's certificate is written before the base SetUp creates the handler.
        Files::WriteAllText(folder_ / "ca.pem", authority_.CertificatePem());
        // The handler reads the trusted certificates when it first connects over TLS.
        DownloaderIntegrationTest::SetUp();
    }

    // Declaration order matters: trustedCertificates_ takes a path inside folder_, so folder_ must
    // be built first.
    TestCertificateAuthority authority_{"Quillnote Download Test Root"};
    TempFolder folder_;
    ScopedVariable trustedCertificates_{"SSL_CERT_FILE", folder_ / "ca.pem"};
};

TEST_F(DownloaderHttpsTest, TrustedAuthorityServesAndAnUntrustedOneFails) {
    TestHttpServer::Options trustedOptions;
    trustedOptions.Certificate = authority_.Issue({"localhost"}, {"127.0.0.1"});
    TestHttpServer trusted(trustedOptions);
    trusted.Route(Target(), TestResponse::Ok(kBody));
    TestCertificateAuthority stranger("Somebody Else");
    TestHttpServer::Options strangerOptions;
    strangerOptions.Certificate = stranger.Issue({"localhost"}, {"127.0.0.1"});
    TestHttpServer untrusted(strangerOptions);
    untrusted.Route(Target(), TestResponse::Ok(kBody));

    // The untrusted server is primary and the trusted one the fallback; both are reached by the
    // name localhost, which their certificates cover.
    auto downloader = Make(untrusted.Url("", "localhost"), {trusted.Url("", "localhost")});
    auto stream = downloader->DownloadFromBaseUrls(kPath, std::nullopt);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(Content(*stream) == kBody);
    ASSERT_EQ(downloader->Failures()->size(), 1u);
    auto error = downloader->Failures()->front().Error();
    EXPECT_TRUE(Errors::Is<HttpRequestException>(error)) << Errors::ToString(error);
    EXPECT_TRUE(Errors::Is<AuthenticationException>(Errors::Inner(error))) << Errors::ToString(error);
    // The handshake failed before any request reached the untrusted server.
    EXPECT_TRUE(untrusted.Requests().empty());
}

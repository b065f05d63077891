/*
 * Checks what the SDK sends by aiming its DSN at a local IngestServer, which records each request,
 * and then parsing each request's decoded body with EnvelopeReader. The fixture builds options
 * from that server's DSN. Its TearDown closes the SDK while server_ is still alive, so no client
 * outlives the server it was given. The tests cover an error event with its exception chain, scope
 * and breadcrumbs, a plain message, and a session's start, update and end envelopes. HttpTransport
 * is also driven directly, to check response decoding for each content coding and the order in
 * which a CA bundle is chosen for HTTPS.
 */
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/sentry/HttpTransport.h"
#include "platform/sentry/SentrySdk.h"
#include "tests/platform/sentry/EnvelopeReader.h"
#include "tests/platform/sentry/IngestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace Platform::Sentry {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using Testing::EnvelopeReader;
using Testing::IngestServer;
using testing::ElementsAre;
using testing::HasSubstr;

// regex_match must match the whole string, so only UTC stamps with exactly three fractional digits
// and a literal Z pass; an offset such as +00:00 or a six-digit fraction fails.
const std::regex IsoTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

class SentryWireTest : public testing::Test {
protected:
    // The Environment and Release set here are the exact values that later assertions expect in
    // events and in session attrs, so changing them means changing those expectations too.
    SentryOptions Options() {
        SentryOptions options;
        options.Dsn = server_.Dsn();
        options.Environment = "development";
        options.Release = "quillnote-installer@1.4.2";
        options.IsGlobalModeEnabled = true;
        options.RequestTimeout = 5s;
        return options;
    }

    // Parses every recorded request in the order the server holds them; the session test relies on
    // that order, taking front() as the start and back() as the end.
    std::vector<EnvelopeReader> Envelopes() {
        std::vector<EnvelopeReader> envelopes;
        for (const auto& request : server_.Requests()) envelopes.push_back(EnvelopeReader::Parse(request.DecodedBody));
        return envelopes;
    }

    // at() throws if an element lacks the field, and get<std::string> throws on a non-string
    // value, so a malformed array fails the test instead of producing empty strings.
    static std::vector<std::string> Strings(const ordered_json& array, const char* field) {
        std::vector<std::string> values;
        for (const auto& item : array) values.push_back(item.at(field).get<std::string>());
        return values;
    }

    // Google Test runs TearDown before the fixture's members are destroyed, so server_ is still
    // running when Close is called.
    void TearDown() override { SentrySdk::Close(); }

    IngestServer server_;
};

TEST_F(SentryWireTest, AnErrorArrivesAsAGzippedEnvelopeWithItsChainAndTheScope) {
    using namespace Platform::Runtime;
    // The handle is kept in a local so that the client stays open for the whole test; the session
    // test shows that ending a handle closes the client.
    auto handle = SentrySdk::Init(Options());
    SentrySdk::ConfigureScope([](Scope& scope) {
        scope.SetTag("component", "installer");
        scope.SetTag("installer_mode", "apply");
        scope.SetContext("Apply", {{"PackagePath", "/tmp/Update.qnpkg"}, {"TargetAppPath", std::nullopt}});
    });
    SentrySdk::AddBreadcrumb("Extract update", "flow", SentryLevel::Info);
    SentrySdk::AddBreadcrumb("Failed to run Delete package: busy", "flow", SentryLevel::Warning);

    auto error = std::make_exception_ptr(
        AccessDeniedException("Access to the path is denied.", std::make_exception_ptr(IOException("rename failed"))));
    std::string id = SentrySdk::CaptureException(error, [](Scope& scope) {
        scope.SetTag("outcome", "failed");
        scope.SetExtra("download.failures_before_served", "https://a/x: IOException: one\nhttps://b/x: IOException: two");
    });
    // Requests are read only after Flush returns true; if it times out, ASSERT stops the test here
    // instead of checking a partial request list.
    ASSERT_TRUE(SentrySdk::Flush(10s));

    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Target, "/api/42/envelope/");
    EXPECT_EQ(request.Header("content-type"), "application/x-sentry-envelope");
    // The body is sent gzip-compressed, which is why every test parses DecodedBody rather than the
    // raw bytes.
    EXPECT_EQ(request.Header("content-encoding"), "gzip");
    EXPECT_THAT(request.Header("x-sentry-auth"), HasSubstr("sentry_version=7"));
    EXPECT_THAT(request.Header("x-sentry-auth"), HasSubstr("sentry_key=0123456789abcdef0123456789abcdef"));
    EXPECT_THAT(request.Header("x-sentry-auth"), HasSubstr("sentry_client=sentry.native.quillnote/"));
    // The request advertises all three codings that ResponsesAreDecodedWhateverTheirContentCoding
    // makes the server reply with.
    for (const char* coding : {"gzip", "deflate", "br"}) EXPECT_THAT(request.Header("accept-encoding"), HasSubstr(coding));

    auto envelope = EnvelopeReader::Parse(request.DecodedBody);
    EXPECT_EQ(envelope.Header["event_id"], id);
    EXPECT_EQ(envelope.Header["dsn"], server_.Dsn());
    // Options() does not turn on AutoSessionTracking, so this envelope must carry only the event
    // item.
    EXPECT_TRUE(envelope.OfType("session").empty());
    auto events = envelope.OfType("event");
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];

    // The id returned to the caller is 32 lowercase hex digits with no dashes, and it is the same
    // value found in both the envelope header and the event.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(event["event_id"], id);
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["environment"], "development");
    EXPECT_EQ(event["release"], "quillnote-installer@1.4.2");
    EXPECT_EQ(event["sdk"]["name"], "sentry.native.quillnote");
    EXPECT_TRUE(std::regex_match(event["timestamp"].get<std::string>(), IsoTimestamp));

    const auto& values = event["exception"]["values"];
    EXPECT_THAT(Strings(values, "type"), ElementsAre("IOException", "AccessDeniedException"));
    EXPECT_THAT(Strings(values, "value"), ElementsAre("rename failed", "Access to the path is denied."));
    // Each link in the chain, not just the outer exception, must carry at least one stack frame.
    for (const auto& value : values) EXPECT_FALSE(value["stacktrace"]["frames"].empty());

    EXPECT_EQ(event["tags"], (ordered_json{{"component", "installer"}, {"installer_mode", "apply"}, {"outcome", "failed"}}));
    EXPECT_EQ(event["extra"]["download.failures_before_served"],
              "https://a/x: IOException: one\nhttps://b/x: IOException: two");
    EXPECT_EQ(event["contexts"]["Apply"], (ordered_json{{"PackagePath", "/tmp/Update.qnpkg"}, {"TargetAppPath", nullptr}}));

    // Breadcrumbs keep the order in which they were added, with levels written as lowercase names
    // and each given its own millisecond timestamp.
    const auto& breadcrumbs = event["breadcrumbs"]["values"];
    EXPECT_THAT(Strings(breadcrumbs, "message"), ElementsAre("Extract update", "Failed to run Delete package: busy"));
    EXPECT_THAT(Strings(breadcrumbs, "level"), ElementsAre("info", "warning"));
    EXPECT_THAT(Strings(breadcrumbs, "category"), ElementsAre("flow", "flow"));
    for (const auto& breadcrumb : breadcrumbs)
        EXPECT_TRUE(std::regex_match(breadcrumb["timestamp"].get<std::string>(), IsoTimestamp));
}

// A message event carries its text under message.formatted and has no exception key at all.
TEST_F(SentryWireTest, AMessageUsesTheMessageField) {
    auto handle = SentrySdk::Init(Options());
    std::string id = SentrySdk::CaptureMessage("Apply successful", SentryLevel::Info);
    ASSERT_TRUE(SentrySdk::Flush(10s));

    auto envelopes = Envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    auto event = envelopes[0].OfType("event").at(0);
    EXPECT_EQ(event["event_id"], id);
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["message"]["formatted"], "Apply successful");
    EXPECT_FALSE(event.contains("exception"));
}

// One run of the session test: whether to capture an error, the status the ending session must
// report, and its expected error count.
struct SessionCase {
    bool captureError;
    const char* endStatus;
    int errors;
};

TEST_F(SentryWireTest, ASessionStartsAtInitAndEndsAtClose) {
    // Both cases share one fixture and one server, so before counts the requests left by the
    // earlier case and they are cut off below.
    for (SessionCase c : {SessionCase{false, "exited", 0}, SessionCase{true, "errored", 1}}) {
        SCOPED_TRACE(c.endStatus);
        std::size_t before = server_.RequestCount();
        SentryOptions options = Options();
        options.AutoSessionTracking = true;
        {
            auto handle = SentrySdk::Init(options);
            // Waiting for the start envelope before capturing guarantees that it is the first of
            // this case's envelopes, ahead of the event.
            ASSERT_TRUE(server_.WaitForRequests(before + 1, 10s));
            if (c.captureError) SentrySdk::CaptureException(std::make_exception_ptr(std::runtime_error("boom")));
        }  // ending the handle closes the client

        auto envelopes = Envelopes();
        // Drops the envelopes from the previous case; for the second case before is 2, so the
        // first two are removed.
        envelopes.erase(envelopes.begin(), envelopes.begin() + static_cast<std::ptrdiff_t>(before));
        // Without an error the case produces a start and an end, which is 2 envelopes; with an
        // error, the event envelope carrying a session update makes 3.
        ASSERT_EQ(envelopes.size(), c.captureError ? 3u : 2u);

        auto start = envelopes.front().OfType("session").at(0);
        EXPECT_EQ(start["init"], true);
        EXPECT_EQ(start["status"], "ok");
        EXPECT_EQ(start["errors"], 0);
        EXPECT_EQ(start["attrs"], (ordered_json{{"release", "quillnote-installer@1.4.2"}, {"environment", "development"}}));
        EXPECT_TRUE(std::regex_match(start["started"].get<std::string>(), IsoTimestamp));

        if (c.captureError) {
            // The first error travels with an update, in case the end never arrives.
            const auto& withEvent = envelopes[1];
            EXPECT_EQ(withEvent.OfType("event").size(), 1u);
            auto update = withEvent.OfType("session").at(0);
            EXPECT_EQ(update["sid"], start["sid"]);
            EXPECT_EQ(update["errors"], 1);
            EXPECT_EQ(update["init"], false);
        }

        auto end = envelopes.back().OfType("session").at(0);
        EXPECT_EQ(end["sid"], start["sid"]);
        EXPECT_EQ(end["status"], c.endStatus);
        EXPECT_EQ(end["errors"], c.errors);
        EXPECT_EQ(end["init"], false);
        // seq must grow across the session's updates, and the end envelope must have the highest
        // value.
        EXPECT_GT(end["seq"].get<int>(), start["seq"].get<int>());
        EXPECT_GE(end["duration"].get<double>(), 0.0);
    }
}

// The transport is used directly with default settings; for each coding the server compresses the
// same JSON body, and "" sends it uncompressed, so Body must always equal the plain text.
TEST_F(SentryWireTest, ResponsesAreDecodedWhateverTheirContentCoding) {
    HttpTransport transport(HttpTransport::Settings{});
    for (const char* coding : {"", "gzip", "deflate", "br"}) {
        SCOPED_TRACE(coding);
        IngestServer::Reply reply;
        reply.Body = R"({"id":"fc6d8c0c43fc4630ad850ee518f1b9d0"})";
        reply.Encoding = coding;
        server_.SetReply(reply);

        HttpTransportResult response = transport.Post(server_.Url("/api/42/envelope/"), {"Content-Type: text/plain"}, "x");

        EXPECT_EQ(response.Error, "");
        EXPECT_EQ(response.Status, 200);
        EXPECT_EQ(response.Body, reply.Body);
    }
    // Only the last request's header is checked, because the transport sends the same
    // accept-encoding header every time.
    EXPECT_THAT(server_.Requests().back().Header("accept-encoding"), HasSubstr("br"));
}

// The ingest server's certificate is trusted only through the bundle chosen.
TEST(SentryTlsTest, TheCaBundleComesFromTheSettingsThenCurlCaBundleThenSslCertFile) {
    // Built with true, as in the HTTPS test below, so a connection succeeds only when the
    // certificate at CertificatePath is trusted.
    IngestServer server(true);
    const std::string trusted = server.CertificatePath();
    const std::string missing = "/nonexistent/ca.pem";
    struct Case {
        const char* name;
        std::optional<std::string> configured, curlCaBundle, sslCertFile;
        bool succeeds;
    };
    // Each case puts trusted in one place and missing in a place of lower precedence; for example,
    // "settings before the environment" fails even though both variables are trusted, which shows
    // that a configured path is used alone, with no fallback.
    const Case cases[] = {
        {"settings", trusted, missing, missing, true},
        {"settings before the environment", missing, trusted, trusted, false},
        {"CURL_CA_BUNDLE", std::nullopt, trusted, missing, true},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE", std::nullopt, missing, trusted, false},
        {"SSL_CERT_FILE", std::nullopt, std::nullopt, trusted, true},
        {"system store", std::nullopt, std::nullopt, std::nullopt, false},
    };
    using Platform::Runtime::Environment;
    auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            Environment::SetVariable(name, *value);
        } else {
            Environment::UnsetVariable(name);
        }
    };
    // The variables are restored after the loop; the loop uses only EXPECT, so the restoring lines
    // always run, and put unsets any variable that was absent at the start.
    const auto savedCurl = Environment::GetVariable("CURL_CA_BUNDLE");
    const auto savedSsl = Environment::GetVariable("SSL_CERT_FILE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("CURL_CA_BUNDLE", c.curlCaBundle);
        put("SSL_CERT_FILE", c.sslCertFile);
        // The third Settings value is the case's configured bundle; when it is nullopt the choice
        // falls to the environment variables.
        HttpTransport transport(HttpTransport::Settings{5s, 5s, c.configured});

        HttpTransportResult response = transport.Post(server.Url("/api/42/envelope/"), {}, "x");

        // A TLS failure shows as Status 0 with a non-empty Error; a success shows as 200 with an
        // empty Error.
        EXPECT_EQ(response.Status, c.succeeds ? 200 : 0) << response.Error;
        EXPECT_EQ(response.Error.empty(), c.succeeds) << response.Error;
    }
    put("CURL_CA_BUNDLE", savedCurl);
    put("SSL_CERT_FILE", savedSsl);
}

TEST(SentryTlsTest, ReportsTravelOverHttps) {
    IngestServer server(true);
    SentryOptions options;
    options.Dsn = server.Dsn();
    // The SDK trusts the server's certificate only through CaBundlePath, with the same precedence
    // the test above checks for HttpTransport.
    options.CaBundlePath = server.CertificatePath();
    auto handle = SentrySdk::Init(options);
    std::string id = SentrySdk::CaptureMessage("over TLS");
    ASSERT_TRUE(SentrySdk::Flush(10s));
    // This test has no fixture TearDown, so the handle is closed here, before the requests are
    // read.
    handle.Close();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(EnvelopeReader::Parse(requests[0].DecodedBody).OfType("event").at(0)["event_id"], id);
}

}  // namespace
}  // namespace Platform::Sentry

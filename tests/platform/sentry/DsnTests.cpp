#include "platform/sentry/Dsn.h"
#include "platform/sentry/SentrySdk.h"

#include <gtest/gtest.h>

namespace Platform::Sentry {
namespace {

struct ValidDsn {
    std::string text;
    std::string scheme, publicKey, secretKey, host;
    int port;
    std::string pathPrefix, projectId, envelopeUrl;
};

TEST(DsnTest, ParsesTheFormsTheServiceHandsOut) {
    const ValidDsn cases[] = {
        {"https://5f0c3a1e9b7d42c68e1a0f4b2d9c7e31@o1000001.ingest.sentry.io/4507000000000001", "https",
         "5f0c3a1e9b7d42c68e1a0f4b2d9c7e31", "", "o1000001.ingest.sentry.io", 0, "", "4507000000000001",
         "https://o1000001.ingest.sentry.io/api/4507000000000001/envelope/"},
        {"http://key@127.0.0.1:8080/42", "http", "key", "", "127.0.0.1", 8080, "", "42",
         "http://127.0.0.1:8080/api/42/envelope/"},
        {"https://public:secret@sentry.example.com/relay/eu/7", "https", "public", "secret", "sentry.example.com", 0,
         "/relay/eu", "7", "https://sentry.example.com/relay/eu/api/7/envelope/"},
        {"HTTPS://key@[::1]:9000/3", "https", "key", "", "[::1]", 9000, "", "3", "https://[::1]:9000/api/3/envelope/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dsn = Dsn::Parse(c.text);
        ASSERT_TRUE(dsn.has_value());
        EXPECT_EQ(dsn->Original(), c.text);
        EXPECT_EQ(dsn->Scheme(), c.scheme);
        EXPECT_EQ(dsn->PublicKey(), c.publicKey);
        EXPECT_EQ(dsn->SecretKey(), c.secretKey);
        EXPECT_EQ(dsn->Host(), c.host);
        EXPECT_EQ(dsn->Port(), c.port);
        EXPECT_EQ(dsn->PathPrefix(), c.pathPrefix);
        EXPECT_EQ(dsn->ProjectId(), c.projectId);
        EXPECT_EQ(dsn->EnvelopeUrl(), c.envelopeUrl);
    }
}

TEST(DsnTest, AuthHeaderNamesVersionClientKeyAndSecretWhenThereIsOne) {
    EXPECT_EQ(Dsn::Parse("https://pub@host/1")->AuthHeader("c/1"),
              "Sentry sentry_version=7, sentry_client=c/1, sentry_key=pub");
    EXPECT_EQ(Dsn::Parse("https://pub:sec@host/1")->AuthHeader("c/1"),
              "Sentry sentry_version=7, sentry_client=c/1, sentry_key=pub, sentry_secret=sec");
}

const char* const MalformedDsns[] = {
    "",
    "not a dsn",
    "ftp://key@host/1",
    "https://host/1",            // no key
    "https://@host/1",           // empty key
    "https://key@/1",            // no host
    "https://key@host",          // no project
    "https://key@host/",         // empty project
    "https://key@host/1/",       // project followed by a slash
    "https://key@host/project",  // project not numeric
    "https://key@host:99999/1",  // port out of range
    "https://key@host:/1",       // empty port
    "https://key@host/1?x=1",
    "https://key@host/1#f",
    "//key@host/1",              // no scheme
};

TEST(DsnTest, RejectsMalformedTexts) {
    for (const char* text : MalformedDsns) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Dsn::Parse(text).has_value());
    }
}

TEST(DsnTest, InitWithAMalformedDsnDisablesTheClientWithoutThrowing) {
    for (const char* text : MalformedDsns) {
        SCOPED_TRACE(text);
        SentryOptions options;
        options.Dsn = text;
        options.AutoSessionTracking = true;
        SentryHandle handle;
        ASSERT_NO_THROW(handle = SentrySdk::Init(options));
        EXPECT_FALSE(SentrySdk::IsEnabled());
        bool ran = false;
        SentrySdk::ConfigureScope([&](Scope&) { ran = true; });
        EXPECT_FALSE(ran);
        EXPECT_EQ(SentrySdk::CaptureMessage("lost"), "");
        EXPECT_EQ(SentrySdk::CaptureException(std::make_exception_ptr(std::runtime_error("lost"))), "");
        EXPECT_TRUE(SentrySdk::Flush(std::chrono::milliseconds(10)));
    }
}

}  // namespace
}  // namespace Platform::Sentry

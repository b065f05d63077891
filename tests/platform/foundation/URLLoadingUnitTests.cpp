#include "platform/foundation/AuthenticateChallenge.h"
#include "platform/foundation/CFRunLoop.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSInputStream.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

namespace Platform::Foundation {
namespace {

struct ChallengeCase {
    const char* name;
    const char* field;
    std::vector<std::pair<std::string, std::string>> expected;  // scheme, realm
};

void PrintTo(const ChallengeCase& c, std::ostream* out) { *out << c.name; }

class AuthenticateFields : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(AuthenticateFields, GiveEachChallengesSchemeAndRealm) {
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const auto& challenge : AuthenticateChallenge::Parse(GetParam().field))
        parsed.emplace_back(challenge.scheme, challenge.realm);
    EXPECT_EQ(parsed, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AuthenticateFields,
    ::testing::Values(
        ChallengeCase{"Basic", R"(Basic realm="Quillnote Test")", {{"Basic", "Quillnote Test"}}},
        ChallengeCase{"SchemesAlone", "Negotiate, NTLM", {{"Negotiate", ""}, {"NTLM", ""}}},
        ChallengeCase{"DigestThenBasic",
                      R"(Digest realm="a, b", qop="auth,auth-int", nonce="x=", Basic realm=plain)",
                      {{"Digest", "a, b"}, {"Basic", "plain"}}},
        ChallengeCase{"Token68", "Negotiate YIIBsgYGKwYB==, Basic realm=\"r\"", {{"Negotiate", ""}, {"Basic", "r"}}},
        ChallengeCase{"EscapedQuote", R"(Basic realm="say \"hi\"")", {{"Basic", R"(say "hi")"}}},
        ChallengeCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(NSURLSessionConfiguration, CopiesShareTheStoresButNotTheSettings) {
    auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    ASSERT_NE(configuration->HTTPCookieStorage(), nullptr);
    ASSERT_NE(configuration->URLCache(), nullptr);
    EXPECT_EQ(configuration->timeoutIntervalForRequest(), 60);
    EXPECT_EQ(configuration->timeoutIntervalForResource(), 7 * 24 * 3600);
    EXPECT_EQ(configuration->connectionProxyDictionary(), nullptr);

    auto copy = configuration->copy();
    copy->setTimeoutIntervalForRequest(5);
    copy->setURLCache(nullptr);
    EXPECT_EQ(configuration->timeoutIntervalForRequest(), 60);
    EXPECT_NE(configuration->URLCache(), nullptr);
    EXPECT_EQ(copy->HTTPCookieStorage(), configuration->HTTPCookieStorage());
    // Two ephemeral configurations keep their cookies apart.
    EXPECT_NE(NSURLSessionConfiguration::ephemeralSessionConfiguration()->HTTPCookieStorage(),
              configuration->HTTPCookieStorage());
}

class Registered : public NSURLSessionDataDelegate {};
class Other : public NSURLSessionDataDelegate {};

TEST(ObjCRuntime, NamesRegisteredClassesAndRefusesATakenName) {
    ObjCRuntime::RegisterClass<Registered>("Quillnote_Test_Registered", "NSObject");
    ObjCRuntime::RegisterClass<Registered>("Quillnote_Test_Registered", "NSObject");
    EXPECT_EQ(ObjCRuntime::ClassNameOf(Registered()), "Quillnote_Test_Registered");
    EXPECT_EQ(ObjCRuntime::ClassNameOf(Other()), std::nullopt);
    EXPECT_EQ(ObjCRuntime::ClassNamed("Quillnote_Test_Registered")->superclassName, "NSObject");
    EXPECT_THROW(ObjCRuntime::RegisterClass<Other>("Quillnote_Test_Registered", "NSObject"),
                 Runtime::InvalidOperationException);
}

TEST(CFRunLoop, KeepsSourcesPerModeAndLetsGoneOnesGo) {
    CFRunLoop loop;
    auto stream = std::make_shared<NSInputStream>();
    loop.AddSource(stream.get(), kCFRunLoopDefaultMode);
    EXPECT_TRUE(loop.ContainsSource(stream.get(), kCFRunLoopDefaultMode));
    EXPECT_FALSE(loop.ContainsSource(stream.get(), kCFRunLoopCommonModes));
    loop.RemoveSource(stream.get(), kCFRunLoopDefaultMode);
    EXPECT_FALSE(loop.ContainsSource(stream.get(), kCFRunLoopDefaultMode));
    EXPECT_THROW(loop.AddSource(stream.get(), ""), Runtime::MissingArgumentException);
}

}  // namespace
}  // namespace Platform::Foundation

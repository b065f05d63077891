#include "platform/foundation/AuthenticateChallenge.h"
#include "platform/foundation/CFRunLoop.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSInputStream.h"
#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/foundation/SessionTaskHost.h"
#include "platform/foundation/TaskTransfer.h"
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

// A session as a transfer sees it, recording the completions it is handed.
class RecordingTaskHost : public SessionTaskHost {
public:
    void StartTask(std::shared_ptr<NSURLSessionTask>) override {}
    void TaskDropped() override {}
    void CancelTask(unsigned long) override {}
    void Deliver(const std::shared_ptr<NSURLSessionTask>&,
                 std::function<void(const std::shared_ptr<NSURLSessionDelegate>&)>) override {}
    void DeliverCompletion(std::shared_ptr<NSURLSessionTask>, std::shared_ptr<NSError> error) override {
        completions.push_back(std::move(error));
    }
    void PostToLoop(std::function<void(SessionTaskHost&)>) override {}
    std::weak_ptr<SessionTaskHost> WeakHost() override { return {}; }
    TaskTransfer* Transfer(unsigned long) override { return nullptr; }
    void* Multi() const override { return nullptr; }
    const std::shared_ptr<NSURLSessionConfiguration>& Configuration() const override { return configuration; }
    const std::shared_ptr<NSRunLoop>& StreamRunLoop() const override { return runLoop; }

    std::shared_ptr<NSURLSessionConfiguration> configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    std::shared_ptr<NSRunLoop> runLoop;
    std::vector<std::shared_ptr<NSError>> completions;
};

// libcurl may still hand over the first body bytes of a task that was cancelled meanwhile:
// they are refused, and the task keeps the one completion it had.
TEST(TaskTransfer, AnEndedTaskTakesNoMoreBytes) {
    RecordingTaskHost host;
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:1/a"));
    auto task = std::make_shared<NSURLSessionDataTask>(nullptr, host, 1, request, true);
    TaskTransfer transfer(host, task);

    transfer.Cancel();
    const char body[] = "first bytes";

    EXPECT_EQ(transfer.OnWrite(body, sizeof body - 1), 0u);
    EXPECT_TRUE(transfer.IsFinished());
    ASSERT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.completions[0]->code(), NSURLErrorCancelled);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(task->response(), nullptr);
}

}  // namespace
}  // namespace Platform::Foundation

/*
 * Unit tests for pieces of the URL loading layer that need no server: parsing WWW-Authenticate
 * fields, how session configurations copy, class registration in ObjCRuntime, run-loop sources per
 * mode, a cancelled TaskTransfer, and the check that refuses request header fields which would not
 * go out as one line. RecordingTaskHost stands in for a session so a transfer can be driven by
 * hand and its completions counted.
 */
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
#include "platform/foundation/NSURLSession.h"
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

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const ChallengeCase& c, std::ostream* out) { *out << c.name; }

class AuthenticateFields : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(AuthenticateFields, GiveEachChallengesSchemeAndRealm) {
    std::vector<std::pair<std::string, std::string>> parsed;
    // Only scheme and realm are compared; a challenge without a realm parameter gives an empty
    // realm.
    for (const auto& challenge : AuthenticateChallenge::Parse(GetParam().field))
        parsed.emplace_back(challenge.scheme, challenge.realm);
    EXPECT_EQ(parsed, GetParam().expected);
}

// The cases show the parser's rules: a comma inside a quoted value does not split, a challenge's
// own parameters stay with it until the next scheme name, a token68 after a scheme is skipped, a
// realm may be quoted or bare, a backslash-escaped quote is unescaped, and an empty field gives no
// challenge.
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
    // 7 * 24 * 3600 = 604800 seconds, one week.
    EXPECT_EQ(configuration->timeoutIntervalForResource(), 7 * 24 * 3600);
    EXPECT_EQ(configuration->connectionProxyDictionary(), nullptr);

    // The copy's settings change without touching the original, while the cookie storage stays the
    // same object.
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
    // Registering the same type under the same name again does not throw; only a different type
    // under a taken name does, as the last check shows.
    ObjCRuntime::RegisterClass<Registered>("Quillnote_Test_Registered", "NSObject");
    EXPECT_EQ(ObjCRuntime::ClassNameOf(Registered()), "Quillnote_Test_Registered");
    // A type never registered has no name.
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
    // A source added for the default mode is not thereby in the common modes.
    EXPECT_FALSE(loop.ContainsSource(stream.get(), kCFRunLoopCommonModes));
    loop.RemoveSource(stream.get(), kCFRunLoopDefaultMode);
    EXPECT_FALSE(loop.ContainsSource(stream.get(), kCFRunLoopDefaultMode));
    // An empty mode name is refused with MissingArgumentException.
    EXPECT_THROW(loop.AddSource(stream.get(), ""), Runtime::MissingArgumentException);
}

// A session as a transfer sees it, recording the completions it is handed.
class RecordingTaskHost : public SessionTaskHost {
public:
    // Every hook does nothing except DeliverCompletion, so the only trace a transfer leaves is the
    // list of completion errors.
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
    // The task is never resumed, so nothing is sent to the loopback address.
    auto task = std::make_shared<NSURLSessionDataTask>(nullptr, host, 1, request, true);
    TaskTransfer transfer(host, task);

    transfer.Cancel();
    const char body[] = "first bytes";

    // sizeof body - 1 = 11 leaves out the terminating NUL; taking 0 of 11 bytes is how a libcurl
    // write callback tells libcurl to abort the transfer.
    EXPECT_EQ(transfer.OnWrite(body, sizeof body - 1), 0u);
    EXPECT_TRUE(transfer.IsFinished());
    // Exactly one completion, with NSURLErrorCancelled: the refused bytes add no second one, and
    // with no response stored the task stays without one.
    ASSERT_EQ(host.completions.size(), 1u);
    EXPECT_EQ(host.completions[0]->code(), NSURLErrorCancelled);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(task->response(), nullptr);
}

struct RequestFieldCase {
    const char* name;
    std::string field;
    std::string value;
    const char* refusal;  // what the message shows of the field; nullptr: the task is made
};

void PrintTo(const RequestFieldCase& c, std::ostream* out) { *out << c.name; }

class RequestFields : public ::testing::TestWithParam<RequestFieldCase> {};

// Every task is made here, so nothing the layer would put on the wire escapes the check.
TEST_P(RequestFields, AFieldThatWouldNotGoOutAsOneLineMakesNoTask) {
    const auto& c = GetParam();
    // A session with no delegate suffices because tasks are only made, never resumed, and
    // invalidateAndCancel at the end lets it go.
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), nullptr);
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:1/a"));
    // The valid Accept field is set too, so a refusal must name the tested field, not just any
    // field.
    request->setValue("fine", "Accept");
    request->setValue(c.value, c.field);
    try {
        auto task = session->dataTaskWithRequest(request);
        // Reached only when no exception was thrown, which is right only for cases without a
        // refusal text.
        EXPECT_EQ(c.refusal, nullptr) << "a task was made";
        EXPECT_NE(task, nullptr);
    } catch (const Runtime::ArgumentException& e) {
        ASSERT_NE(c.refusal, nullptr) << e.what();
        EXPECT_EQ(e.ParamName(), "request");
        // The refusal names the field in double quotes, with control bytes in a name written as
        // \x0D\x0A-style escapes and other bytes, even non-ASCII ones, kept as they are.
        EXPECT_NE(std::string(e.Message()).find(std::string("\"") + c.refusal + "\""), std::string::npos) << e.Message();
    }
    session->invalidateAndCancel();
}

// Values may hold tabs, spaces and bytes above 127, and names any token punctuation; a CR, LF or
// NUL in a value, and a space, colon, line break, non-ASCII byte or emptiness in a name make no
// task.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestFields,
    ::testing::Values(RequestFieldCase{"Plain", "X-Test", "value", nullptr},
                      RequestFieldCase{"EmptyValue", "X-Test", "", nullptr},
                      RequestFieldCase{"TabAndHighBytes", "X-Test", "a\tb \xC3\xA9", nullptr},
                      RequestFieldCase{"TokenPunctuation", "X!#$%&'*+-.^_`|~1", "v", nullptr},
                      RequestFieldCase{"InjectedLine", "X-Test", "a\r\nX-Injected: yes", "X-Test"},
                      RequestFieldCase{"LoneLineFeed", "X-Test", "a\nb", "X-Test"},
                      RequestFieldCase{"LoneCarriageReturn", "X-Test", "a\rb", "X-Test"},
                      RequestFieldCase{"Nul", "X-Test", std::string("a\0b", 3), "X-Test"},
                      RequestFieldCase{"LengthWithLineBreak", "Content-Length", "4\r\n\r\nGET /", "Content-Length"},
                      RequestFieldCase{"SpaceInName", "X Test", "v", "X Test"},
                      RequestFieldCase{"ColonInName", "X-Test:", "v", "X-Test:"},
                      RequestFieldCase{"LineBreakInName", "X-Test\r\nX-Injected", "yes", "X-Test\\x0D\\x0AX-Injected"},
                      RequestFieldCase{"EmptyName", "", "v", ""},
                      RequestFieldCase{"NonAsciiName", "X-T\xC3\xA9st", "v", "X-T\xC3\xA9st"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Platform::Foundation

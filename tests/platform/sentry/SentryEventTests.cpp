/*
 * Checks how SentryEvent, Scope and Envelope turn a report into JSON. Covered are a message
 * event's fields, tags, extras, contexts and breadcrumbs in order, and an error event's exception
 * chain and debug images. Also covered are the os, device and app contexts and sdk packages added
 * from the running system, plus the envelope's length-tagged items. MessageEvent builds a fixed
 * event that several tests then alter in part. OsRelease reads the system's os-release so the
 * expected os name matches the machine running the test.
 */
#include "platform/runtime/Exception.h"
#include "platform/sentry/Envelope.h"
#include "platform/sentry/Iso8601.h"
#include "platform/sentry/SentryEvent.h"
#include "tests/platform/sentry/EnvelopeReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fstream>
#include <regex>
#include <thread>

namespace Platform::Sentry {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Milliseconds since the epoch; At(2500) formats as 1970-01-01T00:00:02.500Z, as checked for the
// second breadcrumb.
std::chrono::system_clock::time_point At(long long millis) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis));
}

// ordered_json keeps insertion order, so the keys come back in the order they were first set.
std::vector<std::string> Keys(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The scope is taken by value and moved in, leaving the caller's scope untouched.
SentryEvent MessageEvent(Scope scope) {
    SentryEvent event;
    event.EventId = "0123456789abcdef0123456789abcdef";
    event.Timestamp = At(1714566896789);  // 2024-05-01T12:34:56.789Z
    event.Level = SentryLevel::Info;
    event.Message = "Install successful";
    event.EventScope = std::move(scope);
    event.Release = "Quillnote Installer@1.4.2";
    event.Environment = "development";
    return event;
}

TEST(SentryEventTest, MessageEventCarriesItsFieldsAndTheScope) {
    Scope scope;
    scope.SetTag("component", "installer");
    scope.SetTag("installer_mode", "install");
    // Setting an existing tag changes its value but keeps its first position: the keys stay
    // component, installer_mode.
    scope.SetTag("component", "updater");  // replaced in place
    scope.SetExtra("network.elapsed", "123 ms");
    // std::nullopt must come out as a JSON null, not as a missing key.
    scope.SetContext("Update", {{"OriginAppPath", "/Applications/Quillnote.app"}, {"OriginAppPidString", std::nullopt}});
    scope.AddBreadcrumb(Breadcrumb{At(1000), "Download package", "flow", SentryLevel::Info});
    scope.AddBreadcrumb(Breadcrumb{At(2500), "Failed to run Delete package: gone", "flow", SentryLevel::Warning});

    ordered_json event = MessageEvent(scope).ToJson();

    EXPECT_EQ(event["event_id"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(event["timestamp"], "2024-05-01T12:34:56.789Z");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["message"]["formatted"], "Install successful");
    EXPECT_FALSE(event.contains("exception"));
    EXPECT_EQ(event["release"], "Quillnote Installer@1.4.2");
    EXPECT_EQ(event["environment"], "development");
    EXPECT_FALSE(event.contains("server_name"));
    EXPECT_EQ(event["sdk"]["name"], "sentry.native.quillnote");
    EXPECT_FALSE(event["sdk"]["version"].get<std::string>().empty());

    EXPECT_THAT(Keys(event["tags"]), testing::ElementsAre("component", "installer_mode"));
    EXPECT_EQ(event["tags"]["component"], "updater");
    EXPECT_EQ(event["extra"]["network.elapsed"], "123 ms");

    const auto& update = event["contexts"]["Update"];
    EXPECT_THAT(Keys(update), testing::ElementsAre("OriginAppPath", "OriginAppPidString"));
    EXPECT_EQ(update["OriginAppPath"], "/Applications/Quillnote.app");
    EXPECT_TRUE(update["OriginAppPidString"].is_null());
    // No error means no debug_meta; the error event below carries images.
    EXPECT_FALSE(event.contains("debug_meta"));

    const auto& breadcrumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(breadcrumbs.size(), 2u);
    EXPECT_EQ(breadcrumbs[0], (ordered_json{{"timestamp", "1970-01-01T00:00:01.000Z"},
                                            {"message", "Download package"},
                                            {"category", "flow"},
                                            {"level", "info"}}));
    EXPECT_EQ(breadcrumbs[1]["message"], "Failed to run Delete package: gone");
    EXPECT_EQ(breadcrumbs[1]["level"], "warning");
    EXPECT_EQ(breadcrumbs[1]["timestamp"], "1970-01-01T00:00:02.500Z");
}

TEST(SentryEventTest, ErrorEventCarriesTheExceptionChainAndServerName) {
    using namespace Platform::Runtime;
    SentryEvent event = MessageEvent(Scope{});
    // Without a Message the event has no "message" key at all.
    event.Message.reset();
    event.Level = SentryLevel::Error;
    event.ServerName = "build-host";
    // The outer Exception wraps an IOException; the chain holds two values and "Exception", the
    // outer one, comes at index 1.
    event.Error = std::make_exception_ptr(Exception("outer", std::make_exception_ptr(IOException("inner"))));

    ordered_json json = event.ToJson();

    EXPECT_EQ(json["level"], "error");
    EXPECT_FALSE(json.contains("message"));
    EXPECT_EQ(json["server_name"], "build-host");
    EXPECT_EQ(json["exception"]["values"].size(), 2u);
    EXPECT_EQ(json["exception"]["values"][1]["type"], "Exception");
    // An empty Scope produces no tags or breadcrumbs keys, not empty ones.
    EXPECT_FALSE(json.contains("tags"));
    EXPECT_FALSE(json.contains("breadcrumbs"));
    EXPECT_FALSE(json["debug_meta"]["images"].empty());
}

// The value of KEY in the system's os-release ("NAME=\"Debian GNU/Linux\""); empty when it is not there.
std::string OsRelease(const std::string& key) {
    // The first file that opens decides, even when it lacks the key: the return after the loop
    // skips the second path.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        for (std::string line; std::getline(file, line);) {
            if (!line.starts_with(key + "=")) continue;
            std::string value = line.substr(key.size() + 1);
            // Strips one quote from each end, so VERSION_ID="12" gives 12; a value of one
            // character is left as it is.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
            return value;
        }
        return {};
    }
    return {};
}

// What a native SDK adds to every event on its own: the system, the machine, the application
// and the packages the client is built from.
TEST(SentryEventTest, CarriesTheOsDeviceAndAppContextsAndTheSdksPackages) {
    // Taken before ToJson, so the program's start time must not be later than this.
    const auto before = std::chrono::system_clock::now();
    ordered_json event = MessageEvent(Scope{}).ToJson();
    const auto& contexts = event["contexts"];

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string osName = OsRelease("NAME");
    // Without a NAME in os-release, the expected name falls back to uname's sysname.
    EXPECT_EQ(contexts["os"]["name"], osName.empty() ? std::string(names.sysname) : osName) << contexts.dump(2);
    const std::string version = OsRelease("VERSION_ID");
    // The version is checked only where os-release gives one.
    if (!version.empty()) {
        EXPECT_EQ(contexts["os"]["version"], version);
    }
    EXPECT_EQ(contexts["os"]["kernel_version"], names.release);

    EXPECT_EQ(contexts["device"]["arch"], names.machine);
    EXPECT_GT(contexts["device"]["memory_size"].get<int64_t>(), 0);
    EXPECT_EQ(contexts["device"]["processor_count"].get<unsigned>(), std::thread::hardware_concurrency());

    // This program lies in no bundle: its start time alone.
    const std::string started = contexts["app"]["app_start_time"];
    // ISO 8601 strings of one fixed format sort in time order, so a string comparison is enough
    // here.
    EXPECT_LE(started, Iso8601::Format(before));
    EXPECT_FALSE(contexts["app"].contains("app_version"));

    const auto& packages = event["sdk"]["packages"];
    ASSERT_FALSE(packages.empty());
    for (const auto& package : packages) {
        // Every package must carry a "deb:" prefixed name and a non-empty version.
        EXPECT_TRUE(package["name"].get<std::string>().starts_with("deb:")) << package.dump();
        EXPECT_FALSE(package["version"].get<std::string>().empty()) << package.dump();
    }
}

TEST(ScopeTest, ContextOfTheSameNameIsReplacedWhole) {
    Scope scope;
    scope.SetContext("Apply", {{"PackagePath", "/a"}, {"TargetAppPath", "/b"}});
    scope.SetContext("ApplyWithElevation", {{"DefaultUserAppPath", "/c"}});
    // The new Apply keeps the first position and drops TargetAppPath, since the whole entry list
    // is replaced.
    scope.SetContext("Apply", {{"PackagePath", "/new"}});

    ASSERT_EQ(scope.Contexts().size(), 2u);
    EXPECT_EQ(scope.Contexts()[0].first, "Apply");
    EXPECT_EQ(scope.Contexts()[0].second, (ContextEntries{{"PackagePath", "/new"}}));
}

TEST(ScopeTest, KeepsTheNewestBreadcrumbsUpToItsLimit) {
    // With a limit of 3 and five breadcrumbs added, the two oldest are dropped.
    Scope scope(3);
    for (int i = 0; i < 5; ++i) scope.AddBreadcrumb("step " + std::to_string(i), "flow");
    std::vector<std::string> messages;
    for (const auto& breadcrumb : scope.Breadcrumbs()) messages.push_back(breadcrumb.Message);
    EXPECT_THAT(messages, testing::ElementsAre("step 2", "step 3", "step 4"));
}

TEST(EnvelopeTest, ItemsCarryTheirLengthInBytesAndReadBack) {
    Envelope envelope(ordered_json{{"event_id", "abc"}});
    envelope.AddItem("event", ordered_json{{"message", {{"formatted", "Zürich\nline two"}}}});
    envelope.AddItem("session", ordered_json{{"status", "ok"}});

    std::string text = envelope.Serialize();
    auto read = Testing::EnvelopeReader::Parse(text);

    EXPECT_EQ(read.Header["event_id"], "abc");
    ASSERT_EQ(read.Items.size(), 2u);
    EXPECT_EQ(read.Items[0].Header["type"], "event");
    // The length counts bytes: the two-byte ü makes it differ from a character count.
    EXPECT_EQ(read.Items[0].Header["length"], read.Items[0].Payload.size());
    EXPECT_EQ(read.Items[0].Json()["message"]["formatted"], "Zürich\nline two");
    EXPECT_EQ(read.OfType("session").at(0)["status"], "ok");
}

TEST(EnvelopeTest, InvalidUtf8IsReplacedInsteadOfThrowing) {
    SentryEvent event = MessageEvent(Scope{});
    // Only the valid prefix is checked, because the bytes put in place of the invalid ones are
    // left open.
    event.Message = std::string("bad \xff\xfe bytes");
    event.EventScope.SetExtra("path", "/tmp/\xc3");
    Envelope envelope(ordered_json::object());
    ASSERT_NO_THROW(envelope.AddItem("event", event.ToJson()));
    auto read = Testing::EnvelopeReader::Parse(envelope.Serialize());
    EXPECT_THAT(read.Items[0].Json()["message"]["formatted"].get<std::string>(), testing::StartsWith("bad "));
}

}  // namespace
}  // namespace Platform::Sentry

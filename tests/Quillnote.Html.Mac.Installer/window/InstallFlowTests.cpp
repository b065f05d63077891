// The install flow against download hosts on loopback addresses, with a recording window and a
// report client that keeps its events; the bundle it replaces lies in a private folder.

#include "Quillnote.Html.Mac.Installer/AppDelegate.h"
#include "Quillnote.Html.Mac.Installer/DownloadHosts.h"
#include "platform/tools/PlatformTools.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"

#include "InstallerTestSupport.h"
#include "WindowTestSupport.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/runtime/Uri.h"
#include "tests/support/TestHttpServer.h"
#include "updater-library/DownloadException.h"
#include "updater-library/Downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace Quillnote::Html::Mac::Installer {
namespace {

using Platform::Runtime::Files;
using Platform::Runtime::TimeSpan;
using Platform::Runtime::Uri;
using Platform::Tools::PlatformTools;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Updater::DownloadException;
using Quillnote::Updater::Downloader;
namespace Errors = Platform::Runtime::Errors;

// The only route the hosts serve. A downloader for the Live channel asks for it under each base
// URL, and each failure line quotes base URL plus this path.
const std::string kPackagePath = "/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
// Activity texts as the recording handler stores them after "activity: ".
const std::string kDownloading = "Downloading Quillnote...";
const std::string kChecking = "Checking your connection...";
const std::string kWaiting = "Waiting for Quillnote to close...";
const std::string kInstalling = "Installing Quillnote...";

// A download host on its own loopback address.
TestHttpServer::Options At(const std::string& address) {
    // Each host gets its own loopback address, so the report's route tag, an address, tells which
    // host served.
    TestHttpServer::Options options;
    options.Address = address;
    return options;
}

class InstallFlowTest : public ::testing::Test {
protected:
    // home_ reads folder_.Path() while being built. That works only because folder_ is declared
    // before home_, and members are built in declaration order.
    InstallFlowTest()
        : home_("HOME", folder_.Path()),
          dataHome_("XDG_DATA_HOME", std::nullopt),
          helpers_(PlatformTools::HelpersOverrideVariable, std::string(QUILLNOTE_TOOLS_BIN_DIR)),
          primary_(At("127.0.0.1")),
          fallback_(At("127.0.0.2")) {
        Files::CreateDirectory(folder_ / ".local/share");
        Files::CreateDirectory(folder_ / "system");
        // The bundle the flow replaces; tests create it at a version first where they check that
        // it stays.
        target_ = folder_ / "system/Quillnote.app";
        // A 20 ms pause between checks for the running app keeps the waiting test short.
        limits_.AppExitPoll = TimeSpan::FromMilliseconds(20);
        limits_.UnpackInactivity = TimeSpan::FromSeconds(10);
        // The real diagnosis, with a control page on loopback in place of the vendor's.
        limits_.Diagnose = [control = primary_.Url() + "/library/test/success.html"](const Downloader& downloader) {
            DownloadDiagnostics::Settings settings;
            settings.Control = Uri(control);
            return DownloadDiagnostics::Run(downloader, settings);
        };
    }

    // Where the flow stores the download; a successful install leaves no file here, and the
    // waiting test writes its package here directly.
    std::string PackageFile() const { return folder_ / ".local/share/Quillnote/Update.qnpkg"; }

public:
    // Builds a real package in a scratch folder that is removed on return, and hands back its
    // bytes. It is public because the worker cases, outside the class, call it.
    static std::vector<uint8_t> Package(const std::string& version) {
        Testing::TempFolder scratch;
        Testing::MakePackage(scratch / "p.qnpkg", version);
        return Files::ReadAllBytes(scratch / "p.qnpkg");
    }

    // The host serves these bytes as the package.
    static void Serve(TestHttpServer& host, const std::vector<uint8_t>& package) {
        auto response = TestResponse::Ok(std::string(package.begin(), package.end()));
        response.Headers.emplace_back("Content-Type", "application/octet-stream");
        // Only the package path is routed; the diagnosis facts show 404 for requests that hosts
        // without this route receive.
        host.Route(kPackagePath, response);
    }

protected:
    // The product's downloader with its hosts moved to the loopback servers.
    Tasks::DownloaderFactory Hosts(std::vector<std::string> fallbacks) {
        // Each call builds the product's Live downloader, points its primary and fallbacks at the
        // loopback hosts, and keeps it in downloader_ so a test can read its failures once the
        // flow returns.
        return [this, fallbacks] {
            auto downloader = DownloadHosts::CreateDownloader("Live", handler_);
            downloader->SetPrimaryBaseUrl(primary_.Url());
            // Fallbacks are tried in this order after the primary.
            downloader->SetFallbackBaseUrls(std::make_shared<const std::vector<std::string>>(fallbacks));
            downloader_ = downloader;
            return downloader;
        };
    }

    void Install(const Tasks::DownloaderFactory& hosts) {
        // Runs the whole flow on the test thread with the recording handler and the fixture's
        // limits.
        Tasks::Install(hosts, target_, "", *handler_, limits_);
    }

    Testing::TempFolder folder_;
    Testing::ScopedVariable home_;
    Testing::ScopedVariable dataHome_;
    Testing::ScopedVariable helpers_;
    Testing::ReportRecorder reports_;
    TestHttpServer primary_;
    TestHttpServer fallback_;
    std::shared_ptr<Testing::RecordingInstallEventHandler> handler_ =
        std::make_shared<Testing::RecordingInstallEventHandler>();
    std::shared_ptr<Downloader> downloader_;
    std::string target_;
    Tasks::Limits limits_;
};

// The primary serves at once: no connection check, no request to the fallback, no report event,
// and the stored package is gone after the install.
TEST_F(InstallFlowTest, APackageFromThePrimaryHostIsInstalledWithoutMoreAsking) {
    Testing::MakeBundle(target_, "1.0");
    Serve(primary_, Package("2.0"));

    Install(Hosts({fallback_.Url()}));

    // A handler built without answers replies "no" to its one question about the running app.
    EXPECT_EQ(handler_->Calls(),
              (std::vector<std::string>{"activity: " + kDownloading, "running? no", "activity: " + kInstalling}));
    EXPECT_EQ(Testing::BundleVersion(target_), "2.0");
    EXPECT_FALSE(Files::FileExists(PackageFile()));
    EXPECT_EQ(reports_.Tag("route"), "127.0.0.1");
    EXPECT_FALSE(reports_.Extra("download.failures_before_served"));
    EXPECT_TRUE(fallback_.Requests().empty());
    ASSERT_FALSE(handler_->Percents().empty());
    EXPECT_EQ(handler_->Percents().back(), 100);
    EXPECT_TRUE(reports_.Events().empty());
}

TEST_F(InstallFlowTest, APackageServedAfterFailuresCarriesThemIntoTheReportScope) {
    TestHttpServer emptyFallback(At("127.0.0.3"));
    Serve(fallback_, Package("2.0"));

    Install(Hosts({emptyFallback.Url(), fallback_.Url()}));

    EXPECT_EQ(Testing::BundleVersion(target_), "2.0");
    EXPECT_EQ(reports_.Tag("route"), "127.0.0.2");

    // One line per base URL that failed, in the order tried: the full URL, the error's type
    // name and its message.
    ASSERT_EQ(downloader_->Failures()->size(), 2u);
    // Rebuilds the extra from the recorded failures, e.g. two lines "<base><path>: <type>:
    // <message>" joined by a newline, primary first.
    std::string expected;
    for (const auto& failure : *downloader_->Failures()) {
        if (!expected.empty()) expected += "\n";
        expected += failure.Url() + ": " + Errors::TypeName(failure.Error()) + ": " + Errors::Message(failure.Error());
    }
    EXPECT_EQ(reports_.Extra("download.failures_before_served"), expected);
    EXPECT_TRUE(expected.starts_with(primary_.Url() + kPackagePath + ": ")) << expected;
    EXPECT_NE(expected.find("\n" + emptyFallback.Url() + kPackagePath + ": "), std::string::npos) << expected;
    // The diagnosis after a served failure runs in the background, so the activity never turns to
    // the connection check.
    EXPECT_EQ(handler_->Activities(), (std::vector<std::string>{kDownloading, kInstalling}));
    EXPECT_TRUE(reports_.Events().empty());

    // The facts of the background diagnosis are there once the flow has returned: every base URL
    // in the downloader's order, then the rest, then the failures.
    EXPECT_EQ(reports_.ExtraNames(),
              (std::vector<std::string>{"network.127.0.0.1", "network.127.0.0.3", "network.127.0.0.2", "network.control",
                                        "network.routes", "network.interfaces", "network.proxies",
                                        "network.network-extensions", "network.elapsed",
                                        "download.failures_before_served"}));
    // The probe of the routeless host reaches it over sockets and gets 404.
    EXPECT_NE(reports_.Extra("network.127.0.0.3")->find("head 127.0.0.3 via sockets: 404 in "), std::string::npos)
        << *reports_.Extra("network.127.0.0.3");
}

// With no host serving, the DownloadException escapes and one event carries the network facts in
// its own extras. The outcome tag and the extras are not left behind in the report scope.
TEST_F(InstallFlowTest, AFailedDownloadIsReportedOnceWithTheNetworkFactsForThatReportOnly) {
    Testing::MakeBundle(target_, "1.0");

    EXPECT_THROW(Install(Hosts({fallback_.Url()})), DownloadException);

    EXPECT_EQ(handler_->Activities(), (std::vector<std::string>{kDownloading, kChecking}));
    EXPECT_EQ(Testing::BundleVersion(target_), "1.0");
    auto events = reports_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["exception"]["values"].back()["type"], "DownloadException");
    EXPECT_EQ(Testing::EventTag(events[0], "outcome"), "download_failed");
    std::vector<std::string> names;
    for (const auto& [name, text] : events[0]["extra"].items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"network.127.0.0.1", "network.127.0.0.2", "network.control",
                                               "network.routes", "network.interfaces", "network.proxies",
                                               "network.network-extensions", "network.elapsed"}));
    const std::string primary = events[0]["extra"]["network.127.0.0.1"];
    // The primary's probe in this event went over nsurlsession.
    EXPECT_NE(primary.find("head 127.0.0.1 via nsurlsession: 404 in "), std::string::npos) << primary;
    EXPECT_TRUE(reports_.ExtraNames().empty());
    EXPECT_FALSE(reports_.Tag("outcome"));
}

// A 500 ms delay in the diagnosis must show in the flow's own run time, proving the flow waits for
// the diagnosis before returning.
TEST_F(InstallFlowTest, TheFlowReturnsOnlyOnceTheBackgroundDiagnosisHasEnded) {
    Testing::MakeBundle(target_, "1.0");
    Serve(fallback_, Package("2.0"));
    constexpr auto delay = std::chrono::milliseconds(500);
    // The wrapper captures the earlier diagnosis by value, so it calls that one and not itself.
    limits_.Diagnose = [diagnose = limits_.Diagnose, delay](const Downloader& downloader) {
        std::this_thread::sleep_for(delay);
        return diagnose(downloader);
    };

    auto clock = Platform::Runtime::Stopwatch::StartNew();
    Install(Hosts({fallback_.Url()}));

    EXPECT_GE(clock.Elapsed().ToChrono(), delay);
    EXPECT_EQ(Testing::BundleVersion(target_), "2.0");
    EXPECT_TRUE(reports_.Extra("network.elapsed"));
    EXPECT_TRUE(reports_.Extra("download.failures_before_served"));
}

// A diagnosis that fails: in place of the download's error, or, in the background, in place of
// whatever the rest of the flow ended with, wrapped.
TEST_F(InstallFlowTest, AFailingDiagnosisTakesThePlaceOfTheFlowsOutcome) {
    // When no host delivers, the diagnosis error comes out alone. When a fallback served, it is
    // wrapped in an AggregateException, whether the install then succeeded (2.0) or the bytes did
    // not unpack (1.0). In each case the innermost message is the probe's.
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> served;  // by a fallback, after the primary failed
        std::string type;
        std::string installed;
    };
    const Case cases[] = {
        {"no host delivers", std::nullopt, "InvalidOperationException", "1.0"},
        {"installed after a failure", Package("2.0"), "AggregateException", "2.0"},
        {"not unpackable after a failure", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'},
         "AggregateException", "1.0"},
    };
    limits_.Diagnose = [](const Downloader&) -> DiagnosticsFacts {
        throw Platform::Runtime::InvalidOperationException("The probe could not start.");
    };
    // Each case resets the bundle to 1.0 and brings up a fresh fallback, which serves only if the
    // case gives bytes.
    for (const auto& c : cases) {
        Testing::MakeBundle(target_, "1.0");
        TestHttpServer fallback(At("127.0.0.2"));
        if (c.served) Serve(fallback, *c.served);
        std::exception_ptr error;
        try {
            Install(Hosts({fallback.Url()}));
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(Errors::TypeName(error), c.type) << c.name;
        EXPECT_EQ(Errors::Message(Errors::Innermost(error)), "The probe could not start.") << c.name;
        EXPECT_EQ(Testing::BundleVersion(target_), c.installed) << c.name;
    }
    // No event: a failed diagnosis leaves the flow no facts to report the download failure with.
    EXPECT_TRUE(reports_.Events().empty()) << "the flow reports a download failure only with its facts";
}

// InstallDownloaded skips the download and starts from the stored package. The handler answers
// each "running?" from the case's list in order, and "no" once the list is empty. The waiting
// activity is shown once however long the app stays up.
TEST_F(InstallFlowTest, WaitsForTheRunningApplicationToQuitAskingAgainAfterEachPause) {
    struct Case {
        std::deque<bool> running;
        std::vector<std::string> calls;
        int waitSteps;
    };
    const Case cases[] = {
        {{}, {"running? no", "activity: " + kInstalling}, 0},
        {{true, false}, {"running? yes", "activity: " + kWaiting, "running? no", "activity: " + kInstalling}, 1},
        {{true, true, true, false},
         {"running? yes", "activity: " + kWaiting, "running? yes", "running? yes", "running? no",
          "activity: " + kInstalling},
         1},
    };
    for (const auto& c : cases) {
        Testing::ReportRecorder reports;
        Testing::RecordingInstallEventHandler handler(c.running);
        Files::CreateDirectory(folder_ / ".local/share/Quillnote");
        // Written again for each case, since a successful install removes the stored package.
        Testing::MakePackage(PackageFile(), "3.0");

        auto elapsed = Platform::Runtime::Stopwatch::StartNew();
        Tasks::InstallDownloaded(target_, "", handler, limits_);

        EXPECT_EQ(handler.Calls(), c.calls);
        // One pause before each look after the first.
        const auto pauses = static_cast<int64_t>(c.running.empty() ? 0 : c.running.size() - 1);
        // For example, {true, true, true, false} means four looks and three pauses, so at least 3
        // × 20 ms = 60 ms must pass.
        EXPECT_GE(elapsed.Elapsed().Ticks(), limits_.AppExitPoll.Ticks() * pauses);
        EXPECT_EQ(Testing::BundleVersion(target_), "3.0");

        const auto steps = Testing::RecordedMessages();
        // The wait step is recorded once when the app was running and not at all otherwise,
        // matching waitSteps.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "Wait for app to exit"), c.waitSteps);
    }
}

// The install worker of the window around the flow: what it reports and what the window hears.
struct WorkerCase {
    const char* name;
    // Given the package folder (.local/share/Quillnote under HOME) and the primary host; the
    // fixture's fallback serves nothing.
    std::function<void(const std::string& packageFolder, TestHttpServer& primary)> arrange;
    std::vector<std::string> activities;
    std::string errorType;     // "" for success
    std::string reportedType;  // the event's exception, "" for the success message
    std::string outcome;
};

// Makes gtest print a case by its name, not by the bytes of a struct holding a std::function.
void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.name; }

class InstallWorkerTest : public InstallFlowTest, public ::testing::WithParamInterface<WorkerCase> {};

// RunInstallWorker runs the flow on the test thread here. A zero-timeout WaitFinished passing
// shows that the handler's "finished" came before RunInstallWorker returned. Each outcome is
// reported exactly once.
TEST_P(InstallWorkerTest, ReportsTheOutcomeOnceAndHandsTheErrorToTheWindow) {
    const WorkerCase& c = GetParam();
    c.arrange(folder_ / ".local/share/Quillnote", primary_);

    AppDelegate::RunInstallWorker([&] { Install(Hosts({fallback_.Url()})); }, *handler_);

    EXPECT_EQ(handler_->Activities(), c.activities);
    ASSERT_TRUE(handler_->WaitFinished(TimeSpan::Zero));
    EXPECT_EQ(handler_->Calls().back(), "finished");
    // An empty type stands for no error handed to the window.
    EXPECT_EQ(Errors::TypeName(handler_->FinishedError()), c.errorType);

    auto events = reports_.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Testing::EventTag(events[0], "outcome"), c.outcome);
    if (!c.reportedType.empty()) {
        EXPECT_EQ(events[0]["exception"]["values"].back()["type"], c.reportedType);
    } else {
        EXPECT_EQ(events[0]["message"]["formatted"], "Install successful");
        EXPECT_EQ(events[0]["level"], "info");
    }
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, InstallWorkerTest,
    ::testing::Values(
        WorkerCase{"Installed",
                   [](const std::string&, TestHttpServer& primary) {
                       InstallFlowTest::Serve(primary, InstallFlowTest::Package("2.0"));
                   },
                   {kDownloading, kInstalling}, "", "", "installed"},
        // Reported by the flow itself, with its own outcome, and not again by the worker.
        WorkerCase{"NoHostDelivers", [](const std::string&, TestHttpServer&) {},
                   {kDownloading, kChecking}, "DownloadException", "DownloadException", "download_failed"},
        WorkerCase{"PackageDoesNotUnpack",
                   [](const std::string&, TestHttpServer& primary) {
                       // The bytes download but are not a zip, so unpacking fails after the
                       // install activity, with outcome "failed".
                       InstallFlowTest::Serve(primary, {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
                   },
                   {kDownloading, kInstalling}, "InvalidDataException", "InvalidDataException", "failed"},
        // Not a download failure: no connection check.
        WorkerCase{"PackageFolderBlocked",
                   [](const std::string& packageFolder, TestHttpServer& primary) {
                       InstallFlowTest::Serve(primary, InstallFlowTest::Package("2.0"));
                       // A file where the package folder should be makes storing the package fail
                       // before installing starts, so the activity list ends at the download.
                       Files::WriteAllText(packageFolder, "a file in the way");
                   },
                   {kDownloading}, "IOException", "IOException", "failed"}),
    [](const ::testing::TestParamInfo<WorkerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

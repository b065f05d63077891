// The download diagnostics against servers on loopback, with a listing program in place of
// systemextensionsctl and the probe's limits shortened where a test waits for them.

#include "platform/tools/PlatformTools.h"
#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/Quillnote.Html.Mac.Installer/diagnostics/ProbeTestSupport.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/TrustedCertificateAuthority.h"
#include "updater-library/Downloader.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Runtime;
using namespace Platform::Http::Testing;
using namespace Quillnote::Html::Mac::Testing;
using Quillnote::Testing::PeerProcess;
using Quillnote::Testing::TempFolder;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Testing::TinyproxyServer;
using Quillnote::Testing::TrustedCertificateAuthority;
using Platform::Tools::PlatformTools;

const std::string kReleaseInfoPath = "Quillnote.Html.Mac2/Live/Quillnote.releaseInfo";
const std::string kControlPath = "/library/test/success.html";

// "systemextensionsctl" in a folder of its own, found through the platform's tool table.
class ListingTool {
public:
    ListingTool() : helpers_(PlatformTools::HelpersOverrideVariable, folder_.Path()) {}

    // The tool prints the text when called with "list" alone, and a usage line otherwise.
    void Prints(const std::string& listing) const {
        Files::WriteAllText(folder_ / "listing.txt", listing);
        Write(R"([ "$#" = 1 ] && [ "$1" = list ] || { echo "usage: systemextensionsctl list"; exit 64; }
exec cat "$(dirname "$0")/listing.txt")");
    }
    // Writes the tool as a /bin/sh script with that body.
    void Write(const std::string& body) const {
        std::string path = folder_ / "systemextensionsctl";
        Files::WriteAllText(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::string operator/(const std::string& name) const { return folder_ / name; }

private:
    TempFolder folder_;
    ScopedVariable helpers_;
};

// True once no process has the id (or only its zombie is left), within 5 s.
bool Ended(int pid) {
    try {
        return Process::GetProcessById(pid)->WaitForExit(TimeSpan::FromSeconds(5));
    } catch (const ArgumentException&) {
        return true;
    }
}

const std::string kNetworkSection = "--- com.apple.system_extension.network_extension\n";
const std::string kHeading = "enabled\tactive\tteamID\tbundleID (version)\tname\t[state]\n";

TEST(DownloadDiagnosticsDescribeNetworkExtensions, KeepsTheEntriesOfTheNetworkExtensionSections) {
    const std::string vpn = "*\t*\tABCDE12345\tcom.example.vpn.tunnel (1.0/1)\tExample VPN\t[activated enabled]";
    const std::string filter = "\t*\tABCDE12345\tcom.example.filter (2.0/2)\tExample Filter\t[activated waiting for user]";
    const std::string driver = "*\t*\tFGHIJ67890\tcom.example.driver (1.0/1)\tExample Driver\t[activated enabled]";
    const std::string proxy = "*\t*\tKLMNO13579\tcom.example.proxy (3.0/3)\tExample Proxy\t[activated enabled]  ";
    std::string manyListed, manyKept;
    for (int i = 0; i < 20; ++i) {
        manyListed += vpn + "\n";
        manyKept += (i ? "\n" : "") + vpn;
    }
    struct Case {
        const char* name;
        std::string listing;
        std::string expected;
    } cases[] = {
        {"entries of both kinds of line, trimmed",
         "2 extension(s)\n" + kNetworkSection + kHeading + vpn + "\n" + filter + "\n",
         vpn + "\n" + filter.substr(1)},
        {"a section of another kind between two network sections",
         "4 extension(s)\n" + kNetworkSection + kHeading + vpn + "\n" +
             "--- com.apple.system_extension.driver_extension\n" + kHeading + driver + "\n" + kNetworkSection +
             kHeading + proxy,
         vpn + "\n*\t*\tKLMNO13579\tcom.example.proxy (3.0/3)\tExample Proxy\t[activated enabled]"},
        {"entries before any section", vpn + "\n" + driver + "\n", "none"},
        {"only sections of other kinds",
         "1 extension(s)\n--- com.apple.system_extension.driver_extension\n" + kHeading + driver + "\n", "none"},
        {"nothing printed", "", "none"},
        {"an error message instead of a list", "systemextensionsctl: Operation not permitted\n", "none"},
        {"a listing too long", kNetworkSection + manyListed, manyKept.substr(0, 1500)},
    };
    ListingTool tool;
    for (const auto& c : cases) {
        tool.Prints(c.listing);
        EXPECT_EQ(DownloadDiagnostics::DescribeNetworkExtensions(), c.expected) << c.name;
    }
}

TEST(DownloadDiagnosticsDescribeNetworkExtensions, KillsAToolThatRunsPastTheLimit) {
    ListingTool tool;
    tool.Write("echo $$ > \"$(dirname \"$0\")/pid\"\necho '" + kNetworkSection + "'\nexec sleep 30");
    auto clock = Stopwatch::StartNew();
    EXPECT_EQ(DownloadDiagnostics::DescribeNetworkExtensions(TimeSpan::FromMilliseconds(300)), "timed out");
    EXPECT_GE(clock.Elapsed(), TimeSpan::FromMilliseconds(300));
    EXPECT_LT(clock.Elapsed(), TimeSpan::FromMilliseconds(2000) * kSanitizerSlowdown);
    int pid = std::stoi(Files::ReadAllText(tool / "pid"));
    EXPECT_TRUE(Ended(pid)) << "the tool still runs";
}

// A tool may leave a process behind that holds its output open: what the tool printed by its exit
// is the listing, taken at once; only a tool still running at the limit reads "timed out".
TEST(DownloadDiagnosticsDescribeNetworkExtensions, TakesWhatAToolPrintedByItsExitWhateverItLeftBehind) {
    constexpr auto limit = TimeSpan::FromMilliseconds(600);
    const std::string entry = "*\t*\tABCDE12345\tcom.example.vpn.tunnel (1.0/1)\tExample VPN\t[activated enabled]";
    struct Case {
        const char* name;
        const char* end;  // how the tool ends, once it has printed and started its child
        std::string expected;
        TimeSpan least, most;
    } cases[] = {
        {"exits", "exit 0", entry, TimeSpan::Zero, limit / 2},
        {"still runs", "exec sleep 30", "timed out", limit, limit + TimeSpan::FromMilliseconds(400)},
    };
    ListingTool tool;
    Files::WriteAllText(tool / "listing.txt", kNetworkSection + kHeading + entry + "\n");
    for (const auto& c : cases) {
        tool.Write("cat \"$(dirname \"$0\")/listing.txt\"\n"
                   "sleep 30 &\n"
                   "echo $! > \"$(dirname \"$0\")/child\"\n" +
                   std::string(c.end));
        auto clock = Stopwatch::StartNew();
        EXPECT_EQ(DownloadDiagnostics::DescribeNetworkExtensions(limit), c.expected) << c.name;
        double elapsed = clock.Elapsed().TotalMilliseconds();
        EXPECT_GE(elapsed, c.least.TotalMilliseconds()) << c.name;
        EXPECT_LT(elapsed, (c.most * kSanitizerSlowdown).TotalMilliseconds()) << c.name;
        kill(std::stoi(Files::ReadAllText(tool / "child")), SIGKILL);
    }
}

TEST(DownloadDiagnosticsDescribeNetworkExtensions, AToolThatCannotStartRaisesTheLaunchersError) {
    if (Files::FileExists("/usr/bin/systemextensionsctl")) GTEST_SKIP() << "this machine has systemextensionsctl";
    TempFolder empty;
    ScopedVariable helpers(PlatformTools::HelpersOverrideVariable, empty.Path());
    try {
        DownloadDiagnostics::DescribeNetworkExtensions();
        ADD_FAILURE() << "no error";
    } catch (const ProcessStartException& error) {
        EXPECT_NE(std::string(error.Message()).find("/usr/bin/systemextensionsctl"), std::string::npos)
            << error.Message();
    }
}

// A download host and control page on a TLS server the process trusts, no proxy in the
// environment, and a listing tool with one network extension.
class DownloadDiagnosticsRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { trusted_ = new TrustedCertificateAuthority("Quillnote Diagnostics Test Root"); }
    static void TearDownTestSuite() { delete trusted_; }

    DownloadDiagnosticsRunTest() {
        TestResponse releaseInfo = TestResponse::Ok("");
        releaseInfo.Headers = {{"X-Cache", "HIT"}, {"X-Cache", "MISS"}};
        server_.Route("/" + kReleaseInfoPath, releaseInfo);
        server_.Route(kControlPath, TestResponse::Ok("Success"));
        tool_.Prints(kNetworkSection + kHeading + kExtension + "\n");
        settings_.Control = Uri(server_.Url(kControlPath));
    }

    static std::vector<std::string> Names(const DiagnosticsFacts& facts) {
        std::vector<std::string> names;
        for (const auto& [name, text] : facts) names.push_back(name);
        return names;
    }

    static constexpr const char* kExtension = "*\t*\tABCDE12345\tcom.example.vpn.tunnel (1.0/1)\tExample VPN\t[activated enabled]";
    static TrustedCertificateAuthority* trusted_;
    ScopedVariable noProxies_[4]{{"http_proxy", std::nullopt},
                                 {"https_proxy", std::nullopt},
                                 {"HTTP_PROXY", std::nullopt},
                                 {"HTTPS_PROXY", std::nullopt}};
    TestHttpServer server_{TestHttpServer::Options::Tls(*trusted_, {"localhost"}, {"127.0.0.1"})};
    ListingTool tool_;
    DownloadDiagnostics::Settings settings_;
};

TrustedCertificateAuthority* DownloadDiagnosticsRunTest::trusted_ = nullptr;

TEST_F(DownloadDiagnosticsRunTest, ProbesEachBaseUrlOfTheDownloaderThenTheRestInOrder) {
    Quillnote::Updater::Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", nullptr);
    downloader.SetPrimaryBaseUrl("https://127.0.0.1:" + std::to_string(server_.Port()));
    downloader.SetFallbackBaseUrls(std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"http://localhost:" + std::to_string(TestHttpServer::UnusedPort())}));

    DiagnosticsFacts facts = DownloadDiagnostics::Run(downloader, settings_);

    ASSERT_EQ(Names(facts), (std::vector<std::string>{"network.127.0.0.1", "network.localhost", "network.control",
                                                      "network.routes", "network.interfaces", "network.proxies",
                                                      "network.network-extensions", "network.elapsed"}));
    // The release information beside the package, through both stacks.
    EXPECT_TRUE(MatchesWithTimes(
        facts[0].second.substr(facts[0].second.find("head ")),
        "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS\n"
        "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1, x-cache HIT,MISS"));
    EXPECT_NE(facts[1].second.find("head localhost via sockets: SocketException ConnectionRefused"), std::string::npos)
        << facts[1].second;
    EXPECT_TRUE(MatchesWithTimes(facts[2].second, "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1\n"
                                                  "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1"));
    // The targets, then the control page.
    EXPECT_TRUE(facts[5].second.ends_with("\n127.0.0.1: direct\nlocalhost: direct\n127.0.0.1: direct")) << facts[5].second;
    EXPECT_EQ(facts[6].second, kExtension);
    EXPECT_TRUE(MatchesWithTimes(facts[7].second, "{ms}"));
}

TEST_F(DownloadDiagnosticsRunTest, WithoutBaseUrlsOnlyTheControlPageIsProbed) {
    DiagnosticsFacts facts = DownloadDiagnostics::Run({}, kReleaseInfoPath, settings_);

    ASSERT_EQ(Names(facts), (std::vector<std::string>{"network.control", "network.routes", "network.interfaces",
                                                      "network.proxies", "network.network-extensions",
                                                      "network.elapsed"}));
    const std::string& proxies = facts[3].second;
    EXPECT_TRUE(proxies.ends_with("\n127.0.0.1: direct")) << proxies;
    EXPECT_EQ(std::count(proxies.begin(), proxies.end(), '\n'), 3) << proxies;
}

TEST_F(DownloadDiagnosticsRunTest, ABaseUrlThatMakesNoUriFailsBeforeAnythingStarts) {
    EXPECT_THROW(DownloadDiagnostics::Run({"download host"}, kReleaseInfoPath, settings_), FormatException);
    EXPECT_EQ(server_.Requests().size(), 0u);
}

// The machine's proxy, set in the environment with a password: both stacks ask through it, and
// no fact shows the password.
TEST_F(DownloadDiagnosticsRunTest, BothStacksGoThroughTheSystemsProxy) {
    if (!PeerProcess::Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    TinyproxyServer proxy(TinyproxyServer::Credentials{"quill", "s3cret"});
    const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
    ScopedVariable variables[]{{"http_proxy", "http://quill:s3cret@" + address},
                               {"https_proxy", "http://quill:s3cret@" + address},
                               {"no_proxy", std::nullopt},
                               {"NO_PROXY", std::nullopt}};

    DiagnosticsFacts facts =
        DownloadDiagnostics::Run({"https://127.0.0.1:" + std::to_string(server_.Port())}, kReleaseInfoPath, settings_);

    ASSERT_EQ(facts.size(), 7u);
    EXPECT_TRUE(MatchesWithTimes(facts[0].second.substr(facts[0].second.find("head ")),
                                 "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1, x-cache HIT, MISS\n"
                                 "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1, x-cache HIT,MISS"));
    EXPECT_TRUE(MatchesWithTimes(facts[1].second, "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1\n"
                                                  "head 127.0.0.1 via sockets: 200 in {ms}, http/1.1"));
    EXPECT_EQ(facts[4].second, "http " + address + "\nauto-config off\n"
                               "keys HTTPEnable,HTTPProxy,HTTPPort,HTTPSEnable,HTTPSProxy,HTTPSPort,ProxyAutoConfigEnable\n"
                               "127.0.0.1: HTTPS " + address + ", direct\n127.0.0.1: HTTPS " + address + ", direct");
    // Two tunnels for each stack, to the release information and to the control page, each asked
    // for first without the password, which the proxy then asks for.
    const std::string log = proxy.Log();
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server_.Port());
    std::size_t tunnels = 0;
    for (auto at = log.find(tunnel); at != std::string::npos; at = log.find(tunnel, at + 1)) ++tunnels;
    EXPECT_EQ(tunnels, 8u) << log;
    for (const auto& [name, text] : facts) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << name << ": " << text;
        EXPECT_EQ(text.find("quill"), std::string::npos) << name << ": " << text;
    }
}

// A proxy where nothing listens fails both stacks' requests, none of which goes direct, unless
// the exceptions name the host.
TEST_F(DownloadDiagnosticsRunTest, BothStacksHonourTheProxyAndItsExceptions) {
    struct Case {
        const char* name;
        std::optional<std::string> exceptions;
        std::string head;  // the control page's lines
        std::size_t requests;
    } cases[] = {
        {"no exception", std::nullopt,
         "head 127.0.0.1 via nsurlsession: {any} after {ms}\n"
         "head 127.0.0.1 via sockets: SocketException ConnectionRefused: Connection refused after {ms}",
         0},
        {"the host excepted", "localhost,127.0.0.1",
         "head 127.0.0.1 via nsurlsession: 200 in {ms}, http/1.1\nhead 127.0.0.1 via sockets: 200 in {ms}, http/1.1", 2},
    };
    const std::string nobody = "http://127.0.0.1:" + std::to_string(TestHttpServer::UnusedPort());
    for (const auto& c : cases) {
        ScopedVariable variables[]{{"http_proxy", nobody}, {"https_proxy", nobody}, {"no_proxy", c.exceptions},
                                   {"NO_PROXY", std::nullopt}};
        const std::size_t before = server_.RequestCount();

        DiagnosticsFacts facts = DownloadDiagnostics::Run({}, kReleaseInfoPath, settings_);

        ASSERT_EQ(facts.size(), 6u) << c.name;
        EXPECT_TRUE(MatchesWithTimes(facts[0].second, c.head)) << c.name;
        EXPECT_EQ(server_.RequestCount() - before, c.requests) << c.name;
    }
}

TEST_F(DownloadDiagnosticsRunTest, AProbeThatHasNotReturnedWithinTheWaitGivesOneFact) {
    // The listing tool hangs until it is killed; the wait ends long before the probe's bound.
    tool_.Write("echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30");
    settings_.ExtensionList = TimeSpan::FromMilliseconds(800);
    settings_.Probe.Bound = TimeSpan::FromSeconds(3);
    settings_.WaitGrace = TimeSpan::FromMilliseconds(300) - settings_.Probe.Bound;

    auto clock = Stopwatch::StartNew();
    DiagnosticsFacts facts = DownloadDiagnostics::Run({}, kReleaseInfoPath, settings_);
    TimeSpan waited = clock.Elapsed();

    EXPECT_EQ(facts, (DiagnosticsFacts{{"network.elapsed", "the probe did not return"}}));
    EXPECT_GE(waited, TimeSpan::FromMilliseconds(300));
    EXPECT_LT(waited, TimeSpan::FromMilliseconds(300 + 250 * kSanitizerSlowdown));
    // The probe went on by itself: its describer still kills the tool at its own limit.
    EXPECT_TRUE(Ended(std::stoi(Files::ReadAllText(tool_ / "pid"))));
}

}  // namespace
}  // namespace Quillnote::Html::Mac

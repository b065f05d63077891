// Install mode, as a user runs the downloaded installer: no environment, the window in the
// terminal (headless), the package fetched from the download hosts of the fake internet.
#include "tests/Quillnote.Html.Mac.Installer/diagnostics/ProbeTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SentryParser.h"
#include "tests/system/SystemTest.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>

namespace Quillnote::Testing {
namespace {
namespace fs = std::filesystem;
using Quillnote::Html::Mac::Testing::MatchesWithTimes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;

constexpr const char* Primary = "download.quillnote.com";
constexpr const char* Fallback = "quillnote.azureedge.net";
constexpr const char* FailureText = "Install failed. Please get in touch if this persists.";
constexpr const char* FailureButton = "[ Send us details ]";

std::string PackageTarget(const std::string& channel) {
    return "/Quillnote.Html.Mac2/" + channel + "/Quillnote.Html.Mac.qnpkg";
}

// A package request as DownloadRequests() lists it.
std::string PackageGet(const char* host, int status, const std::string& channel = "Live") {
    return std::string(host) + " " + std::to_string(status) + " GET " + PackageTarget(channel);
}

// Shell functions for the scripts of these tests, after SystemTest's:
//   OUT               the installer's output: the window as the terminal shows it
//   wait_for_output L S   waits up to S seconds for a line L in OUT; false when it does not come
//   run_installer [EXE]   runs the installer (default INSTALLER) and returns its status. A failed
//                     install keeps its window open, so Ctrl-C (SIGINT, as the menu's Quit) is
//                     sent once the failure text shows. An installer that neither ends nor shows
//                     it within 20 s is interrupted all the same, and HOME/installer.timeout
//                     says so; one that survives the interrupt is killed 5 s later.
const char* const InstallPreamble = R"(
export QUILLNOTE_APPKIT_BACKEND=headless
unset DISPLAY WAYLAND_DISPLAY
OUT="$HOME/installer.out"
wait_for_output() {
  local deadline=$((SECONDS + $2))
  until grep -qxF -- "$1" "$OUT" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
run_installer() {
  local executable="${1:-$INSTALLER}" pidfile="$HOME/installer.pid"
  rm -f "$pidfile" "$OUT"
  (
    for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.05; done
    pid=$(cat "$pidfile")
    wait_for_output "Install failed. Please get in touch if this persists." 20 || echo timeout > "$HOME/installer.timeout"
    kill -INT "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  ) &
  local watcher=$!
  # In the foreground (not as an asynchronous command), so that SIGINT is not ignored.
  ( echo "$BASHPID" > "$pidfile"; exec "$executable" ) > "$OUT" 2>&1
  local status=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  return $status
}
)";

class InstallModeTest : public SystemTest {
protected:
    // Serves the 2.1.0 package for CHANNEL from every download host, passed to DAMAGE first.
    void ServePackage(const std::string& channel = "Live", void (*damage)(const fs::path&) = nullptr) const {
        const fs::path served = files_ / PackageTarget(channel).substr(1);
        fs::create_directories(served.parent_path());
        fs::copy_file(SamplePackage("2.1.0"), served);
        if (damage) damage(served);
    }

    // Runs SCRIPT with the functions above; the relaunched application has time to start.
    Run RunInstall(const std::string& script = "run_installer\n") {
        return RunScript(InstallPreamble + script, {"--linger", "10"});
    }

    std::string Output() const { return ReadFile(Home() / "installer.out"); }

    // The window's activity texts and buttons as the terminal showed them, in order; progress
    // lines and the title are left out.
    std::vector<std::string> Activities() const {
        std::vector<std::string> texts;
        for (const auto& line : Lines(Home() / "installer.out")) {
            if (line.empty() || line.starts_with("[#") || line.starts_with("[-") || line.starts_with("== ")) continue;
            texts.push_back(line);
        }
        return texts;
    }

    // The percentages of the progress lines, in order.
    std::vector<int> Progress() const {
        static const std::regex bar(R"(\[[#-]+\] +([0-9]+)%)");
        std::vector<int> percents;
        std::smatch match;
        for (const auto& line : Lines(Home() / "installer.out")) {
            if (std::regex_match(line, match, bar)) percents.push_back(std::stoi(match[1].str()));
        }
        return percents;
    }

    // The downloads from the download hosts, as "host status GET target" (the diagnostics' HEAD
    // requests are left out).
    std::vector<std::string> DownloadRequests() const {
        std::vector<std::string> requests;
        for (const auto& request : RequestLog()) {
            const std::string host = request.value("host", "");
            if ((host == Primary || host == Fallback) && request.value("method", "") == "GET") {
                requests.push_back(host + " " + std::to_string(request.value("status", 0)) + " " +
                                   request.value("method", "") + " " + request.value("target", ""));
            }
        }
        return requests;
    }

    bool TimedOut() const { return fs::exists(Home() / "installer.timeout"); }

    // Shell lines that mount a file system on the package folder ("$packages") with room for half
    // the package at most (whole pages, two at least), whatever the build makes it weigh. The run
    // is skipped (77) where the sandbox may not mount one.
    static std::string SmallDiskForThePackage() {
        const auto room = std::max<std::uintmax_t>(8192, fs::file_size(SamplePackage("2.1.0")) / 2 / 4096 * 4096);
        return "room=" + std::to_string(room) + R"(
packages="$HOME/.local/share/Quillnote"
mkdir -p "$packages"
mount -t tmpfs -o size=$room tmpfs "$packages" || { echo "cannot mount a small file system here"; exit 77; }
)";
    }
};

// The facts of a diagnosis of the built-in download hosts, in the order they are reported.
std::vector<std::string> DiagnosticsFactNames() {
    return {"network.download.quillnote.com", "network.quillnote.azureedge.net", "network.control", "network.routes",
            "network.interfaces", "network.proxies", "network.network-extensions", "network.elapsed"};
}

struct SuccessCase {
    const char* name;
    const char* bundleName; // the copy of the installer that runs; "" runs the built bundle
    const char* channel;
    nlohmann::json faults;
    const char* route;
    std::vector<std::string> downloadRequests;
    const char* failuresBeforeServed; // "" when the first host served
};

void PrintTo(const SuccessCase& scenario, std::ostream* out) { *out << scenario.name; }

class InstallModeSuccessTest : public InstallModeTest, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(InstallModeSuccessTest, InstallsTheDownloadedPackageAndOpensIt) {
    const SuccessCase& scenario = GetParam();
    ServePackage(scenario.channel);
    WriteConfig(scenario.faults);
    std::string script = "run_installer\n";
    if (*scenario.bundleName) {
        script = "mkdir -p \"$HOME/Downloads\" && cp -R \"$INSTALLER_BUNDLE\" \"$HOME/Downloads/" +
                 std::string(scenario.bundleName) + "\"\nrun_installer \"$HOME/Downloads/" + scenario.bundleName +
                 "/Contents/MacOS/Quillnote Installer\"\n";
    }
    Run run = RunInstall(script);
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_FALSE(TimedOut()) << Output();
    EXPECT_THAT(Activities(), ElementsAre("Downloading Quillnote...", "Installing Quillnote...")) << Output();
    const auto progress = Progress();
    ASSERT_FALSE(progress.empty()) << Output();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << Output();
    EXPECT_EQ(progress.back(), 100) << Output();
    EXPECT_THAT(DownloadRequests(), ElementsAreArray(scenario.downloadRequests));

    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_THAT(Siblings(), IsEmpty());
    EXPECT_FALSE(fs::exists(PackageFile()));
    // Opened once the installer has gone.
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;

    const ReceivedReports reports = Reports();
    ExpectDeliveredToBuiltInDsn(reports);
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    ASSERT_EQ(reports.Events().size(), 1u) << reports.Describe();
    const auto event = reports.EventWithMessage("Install successful");
    ASSERT_TRUE(event) << reports.Describe();
    EXPECT_EQ(event->value("level", ""), "info");
    ExpectBuildStamp(*event);
    EXPECT_EQ((*event)["tags"], (nlohmann::json{{"channel", scenario.channel},
                                                {"component", "installer"},
                                                {"installer_mode", "install"},
                                                {"is_admin", "False"},
                                                {"is_root", "True"},
                                                {"outcome", "installed"},
                                                {"route", scenario.route},
                                                {"sigchld", "default"}}));
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(*event),
                ElementsAre("Download package", "Extract update", "Verify .new bundle", "Rename .new bundle to current",
                            "Delete package"));
    if (*scenario.failuresBeforeServed) {
        // The facts of the diagnosis that ran while the package was installed, then the failures.
        std::vector<std::string> extras = DiagnosticsFactNames();
        extras.push_back("download.failures_before_served");
        EXPECT_THAT(reports.ExtraNames(*event), ElementsAreArray(extras));
        EXPECT_THAT((*event)["extra"].value("network.download.quillnote.com", ""),
                    ::testing::HasSubstr("\nhead download.quillnote.com via nsurlsession: 500 in "));
        EXPECT_EQ((*event)["extra"].value("download.failures_before_served", "<none>"), scenario.failuresBeforeServed);
    } else {
        EXPECT_FALSE(event->contains("extra") && (*event)["extra"].contains("download.failures_before_served"))
            << event->dump(2);
    }
    ExpectOneSession(reports, "exited", 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallModeSuccessTest,
    ::testing::Values(
        SuccessCase{"FromThePrimaryHost",
                    "",
                    "Live",
                    nlohmann::json::object(),
                    Primary,
                    {PackageGet(Primary, 200)},
                    ""},
        SuccessCase{"FromTheFallbackAfterThePrimaryFailed",
                    "",
                    "Live",
                    {{Primary, {{"paths", {{"*", {{"status", 500}}}}}}}},
                    Fallback,
                    {PackageGet(Primary, 500), PackageGet(Fallback, 200)},
                    "https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg: "
                    "HttpRequestException: Response status code does not indicate success: 500 (Internal Server "
                    "Error)."},
        // The channel comes from the installer's bundle name.
        SuccessCase{"BetaChannelFromTheBundleName",
                    "Quillnote Installer-beta.app",
                    "Beta",
                    nlohmann::json::object(),
                    Primary,
                    {PackageGet(Primary, 200, "Beta")},
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct DataHomeCase {
    const char* name;
    const char* setUp;          // shell lines run before the installer
    const char* packageFolder;  // relative to the home
};

void PrintTo(const DataHomeCase& scenario, std::ostream* out) { *out << scenario.name; }

class InstallModeDataHomeTest : public InstallModeTest, public ::testing::WithParamInterface<DataHomeCase> {};

// A user whose home is an ordinary Linux one (no ~/Library) installs; the package is kept in the
// XDG data home, where the installer makes the folder Quillnote and removes the package after use.
TEST_P(InstallModeDataHomeTest, InstallsWithAPlainLinuxHomeKeepingThePackageInTheDataHome) {
    const DataHomeCase& scenario = GetParam();
    ServePackage();
    Run run = RunInstall(std::string(R"(
[ -d "$HOME/.local/share" ] && [ ! -e "$HOME/Library" ] || { echo "not a plain Linux home"; exit 3; }
)") + scenario.setUp + "run_installer\n");
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
    EXPECT_TRUE(fs::is_directory(Home() / scenario.packageFolder));
    EXPECT_FALSE(fs::exists(Home() / scenario.packageFolder / "Update.qnpkg"));
    EXPECT_FALSE(fs::exists(Home() / "Library"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallModeDataHomeTest,
    ::testing::Values(DataHomeCase{"DefaultDataHome", "", ".local/share/Quillnote"},
                      DataHomeCase{"DataHomeFromTheEnvironment",
                                   "mkdir \"$HOME/data\"\nexport XDG_DATA_HOME=\"$HOME/data\"\n", "data/Quillnote"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    nlohmann::json faults;
    void (*damage)(const fs::path& package); // applied to the served package; none serves it whole
    std::vector<std::string> activities;      // up to the failure view
    std::vector<std::string> downloadRequests;
    const char* outcome;
    const char* route;
    const char* exceptionType;
    Matcher<std::string> message;
    std::vector<std::string> steps;
};

void PrintTo(const FailureCase& scenario, std::ostream* out) { *out << scenario.name; }

class InstallModeFailureTest : public InstallModeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallModeFailureTest, ReportsOnceShowsTheFailureViewAndKeepsTheInstalledApplication) {
    const FailureCase& scenario = GetParam();
    InstallSample("2.0.0");
    ServePackage("Live", scenario.damage);
    WriteConfig(scenario.faults);
    Run run = RunInstall();
    if (IsSkipped()) return;

    // The window stayed until the user quit; quitting ends the installer at once, with status 0.
    EXPECT_FALSE(TimedOut()) << Output();
    EXPECT_EQ(run.exitCode, 0) << run.output << Output();
    std::vector<std::string> shown = scenario.activities;
    shown.push_back(FailureText);
    shown.push_back(FailureButton);
    EXPECT_THAT(Activities(), ElementsAreArray(shown)) << Output();
    EXPECT_THAT(DownloadRequests(), ElementsAreArray(scenario.downloadRequests));

    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.0.0");
    EXPECT_THAT(Siblings(), IsEmpty());
    // Never written, or deleted after the attempt to apply it.
    EXPECT_FALSE(fs::exists(PackageFile()));
    // Quitting leaves no relaunch behind, and no code of a refused package ran.
    EXPECT_FALSE(fs::exists(Home() / "quillnote-sample.log"));
    EXPECT_FALSE(fs::exists(Home() / "replaced"));

    const ReceivedReports reports = Reports();
    ExpectDeliveredToBuiltInDsn(reports);
    const auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u) << reports.Describe();
    const auto& event = events.front();
    EXPECT_EQ(event.value("level", ""), "error");
    ExpectBuildStamp(event);
    EXPECT_EQ(ReceivedReports::Tag(event, "outcome"), scenario.outcome);
    EXPECT_EQ(ReceivedReports::Tag(event, "installer_mode"), "install");
    EXPECT_EQ(ReceivedReports::Tag(event, "channel"), "Live");
    EXPECT_EQ(ReceivedReports::Tag(event, "route"), scenario.route);
    const auto exception = ReceivedReports::Exception(event);
    EXPECT_EQ(exception.value("type", ""), scenario.exceptionType);
    EXPECT_THAT(exception.value("value", ""), scenario.message);
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(event), ElementsAreArray(scenario.steps));
}

void Unsign(const fs::path& package) { SystemTest::PackChangedSample(package, SystemTest::Unsign); }
void ReplaceExecutable(const fs::path& package) {
    SystemTest::PackChangedSample(package, SystemTest::ReplaceExecutable);
}


// A package served whole and unpacked, whose bundle the installer then refuses with MESSAGE.
FailureCase Refused(const char* name, void (*damage)(const fs::path&), const std::string& message) {
    return FailureCase{name,
                       nlohmann::json::object(),
                       damage,
                       {"Downloading Quillnote...", "Installing Quillnote..."},
                       {PackageGet(Primary, 200)},
                       "failed",
                       Primary,
                       "InvalidDataException",
                       ::testing::Eq(message),
                       {"Download package", "Extract update", "Verify .new bundle", "Delete .new bundle",
                        "Delete package"}};
}

// Packed with the bundle's own folder: "Quillnote.app/Contents/..." at the top.
void WrapInItsFolder(const fs::path& package) {
    SystemTest::Pack(SystemTest::SampleBundle("2.1.0"), package, true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallModeFailureTest,
    ::testing::Values(
        FailureCase{"EveryHostFails",
                    {{Primary, {{"paths", {{"*", {{"status", 503}, {"reason", "Service Unavailable"}}}}}}},
                     {Fallback, {{"refuse", true}}}},
                    nullptr,
                    {"Downloading Quillnote...", "Checking your connection..."},
                    // One attempt per host when there are several.
                    {PackageGet(Primary, 503)},
                    "download_failed",
                    "<no tag route>",
                    "DownloadException",
                    ::testing::Eq("Downloading https://download.quillnote.com/Quillnote.Html.Mac2/Live/"
                                  "Quillnote.Html.Mac.qnpkg failed: Response status code does not indicate "
                                  "success: 503 (Service Unavailable).; then https://quillnote.azureedge.net/"
                                  "Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg: Could not connect to the "
                                  "server."),
                    {"Download package"}},
        FailureCase{"PackageDoesNotUnpack",
                    nlohmann::json::object(),
                    SystemTest::Truncate,
                    {"Downloading Quillnote...", "Installing Quillnote..."},
                    {PackageGet(Primary, 200)},
                    "failed",
                    Primary,
                    "InvalidDataException",
                    ::testing::StartsWith("Update.qnpkg could not be unpacked: "),
                    {"Download package", "Extract update", "Delete .new bundle", "Delete package"}},
        Refused("PackageHoldsNoApplication", WrapInItsFolder,
                "Update.qnpkg holds no application bundle: Contents/Info.plist is missing"),
        // Downloaded code that the maker did not sign as it is never replaces the application.
        Refused("PackageIsNotSigned", Unsign, std::string(SystemTest::NoSignature) + SystemTest::UnsignedReason),
        Refused("PackageWasChangedAfterSigning", ReplaceExecutable,
                std::string(SystemTest::NoSignature) + SystemTest::ReplacedExecutableReason)),
    [](const auto& info) { return std::string(info.param.name); });

// tinyproxy in the sandbox as the machine's proxy, set through the environment with the ingest
// host excepted, as a user may have it. Its log names every tunnel it opened; the script ends it
// (as "$proxy") when it is done.
const char* const ProxyInTheSandbox = R"SH(
cat > "$HOME/tinyproxy.conf" <<CONF
Port 3128
Listen 127.0.0.1
Timeout 30
Allow 127.0.0.1
LogLevel Connect
CONF
tinyproxy -d -c "$HOME/tinyproxy.conf" > "$HOME/tinyproxy.log" 2>&1 &
proxy=$!
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/3128) 2>/dev/null && break; sleep 0.1; done
(exec 3<>/dev/tcp/127.0.0.1/3128) 2>/dev/null || { cat "$HOME/tinyproxy.log" >&2; exit 3; }
export http_proxy=http://127.0.0.1:3128 https_proxy=http://127.0.0.1:3128 no_proxy=o1000001.ingest.sentry.io
)SH";

// Seconds since the epoch of a report's time stamp ("2024-05-01T12:34:56.789Z").
double Seconds(const std::string& timestamp) {
    std::tm time{};
    std::istringstream in(timestamp);
    in >> std::get_time(&time, "%Y-%m-%dT%H:%M:%S");
    double milliseconds = 0;
    if (in.peek() == '.') {
        in.get();
        in >> milliseconds;
    }
    return static_cast<double>(timegm(&time)) + milliseconds / 1000;
}

TEST_F(InstallModeTest, EveryHostFailingGivesOneReportWithTheNetworkFactsTheSandboxExplains) {
    if (std::system("command -v tinyproxy >/dev/null") != 0) GTEST_SKIP() << "tinyproxy is not installed";
    InstallSample("2.0.0");
    ServePackage();
    WriteConfig({{Primary, {{"paths", {{"*", {{"status", 503}, {"reason", "Service Unavailable"}}}}}}},
                 {Fallback, {{"refuse", true}}}});
    Run run = RunInstall(std::string(ProxyInTheSandbox) + "run_installer\nstatus=$?\nkill \"$proxy\"\nexit $status\n");
    if (IsSkipped()) return;

    EXPECT_FALSE(TimedOut()) << Output();
    EXPECT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_THAT(Activities(), ElementsAre("Downloading Quillnote...", "Checking your connection...", FailureText,
                                          FailureButton))
        << Output();
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.0.0");

    const ReceivedReports reports = Reports();
    ExpectDeliveredToBuiltInDsn(reports);
    const auto events = reports.Events();
    ASSERT_EQ(events.size(), 1u) << reports.Describe();
    const auto& event = events.front();
    EXPECT_EQ(ReceivedReports::Tag(event, "outcome"), "download_failed");
    EXPECT_EQ(ReceivedReports::Exception(event).value("type", ""), "DownloadException");
    ASSERT_THAT(reports.ExtraNames(event), ElementsAreArray(DiagnosticsFactNames())) << event.dump(2);
    const auto fact = [&](const char* name) { return event["extra"].value(name, ""); };

    // The hosts file's addresses, and no resolver for anything else; the certificates of the
    // fake internet's authority. Both stacks go through the proxy, which cannot reach the host that
    // refuses connections.
    const std::string tls = "tls Tls13 in {ms}, issuer CN=Quillnote Test Certificate Authority, None";
    const std::string noResolver = "dns AAAA: SocketException TryAgain: Temporary failure in name resolution\n";
    EXPECT_TRUE(MatchesWithTimes(fact("network.download.quillnote.com"),
                                 "dns A: 127.0.0.2\n" + noResolver + "127.0.0.2:443: tcp connected in {ms}; " + tls +
                                     "\n"
                                     "head download.quillnote.com via nsurlsession: 503 in {ms}, http/1.1\n"
                                     "head download.quillnote.com via sockets: 503 in {ms}, http/1.1"));
    EXPECT_TRUE(MatchesWithTimes(fact("network.quillnote.azureedge.net"),
                                 "dns A: 127.0.0.3\n" + noResolver +
                                     "127.0.0.3:443: tcp SocketException ConnectionRefused: Connection refused after {ms}\n"
                                     "head quillnote.azureedge.net via nsurlsession: {any} after {ms}\n"
                                     "head quillnote.azureedge.net via sockets: HttpRequestException: The proxy "
                                     "tunnel request to proxy '127.0.0.1:3128' failed with status code '500'. after {ms}"));
    EXPECT_TRUE(MatchesWithTimes(fact("network.control"),
                                 "head captive.apple.com via nsurlsession: 200 in {ms}, http/1.1\n"
                                 "head captive.apple.com via sockets: 200 in {ms}, http/1.1"));
    // The namespace has its loopback interface alone, and no route out.
    EXPECT_EQ(fact("network.routes"), "ipv4 default route: no, SocketException NetworkUnreachable: Network is unreachable\n"
                                      "ipv6 default route: no, SocketException NetworkUnreachable: Network is unreachable");
    EXPECT_EQ(fact("network.interfaces"), "");
    EXPECT_TRUE(MatchesWithTimes(fact("network.proxies"),
                                 "http 127.0.0.1:3128\n"
                                 "auto-config off\n"
                                 "keys HTTPEnable,HTTPProxy,HTTPPort,HTTPSEnable,HTTPSProxy,HTTPSPort,"
                                 "ProxyAutoConfigEnable,ExceptionsList\n"
                                 "download.quillnote.com: HTTPS 127.0.0.1:3128, direct\n"
                                 "quillnote.azureedge.net: HTTPS 127.0.0.1:3128, direct\n"
                                 "captive.apple.com: HTTPS 127.0.0.1:3128, direct"));
    EXPECT_EQ(fact("network.network-extensions"),
              "ProcessStartException: Cannot start '/usr/bin/systemextensionsctl': No such file or directory");
    EXPECT_TRUE(MatchesWithTimes(fact("network.elapsed"), "{ms}")) << "within the probe's bound";

    // Reported within the diagnosis's bound of the download's start.
    const auto crumbs = event["breadcrumbs"]["values"];
    ASSERT_FALSE(crumbs.empty());
    EXPECT_EQ(crumbs.front().value("message", ""), "Download package");
    EXPECT_LT(Seconds(event.value("timestamp", "")) - Seconds(crumbs.front().value("timestamp", "")), 25.0);

    const std::string proxyLog = ReadFile(Home() / "tinyproxy.log");
    // A tunnel for each stack to each host.
    for (const std::string tunnel :
         {"CONNECT download.quillnote.com:443", "CONNECT quillnote.azureedge.net:443", "CONNECT captive.apple.com:443"}) {
        std::size_t count = 0;
        for (auto at = proxyLog.find(tunnel); at != std::string::npos; at = proxyLog.find(tunnel, at + 1)) ++count;
        EXPECT_GE(count, 2u) << tunnel << "\n" << proxyLog;
    }
    EXPECT_THAT(proxyLog, ::testing::Not(::testing::HasSubstr("ingest.sentry.io")));
}

// Someone planted a link where the package is written: the package replaces the link, and the
// file it pointed to keeps its content.
TEST_F(InstallModeTest, APackageFileLinkedElsewhereIsReplacedNotWrittenThrough) {
    InstallSample("2.0.0");
    ServePackage();
    fs::create_directories(Home());
    std::ofstream(Home() / "precious.txt") << "the user's own\n";
    Run run = RunInstall(R"(
mkdir -p "$HOME/.local/share/Quillnote"
ln -s "$HOME/precious.txt" "$HOME/.local/share/Quillnote/Update.qnpkg"
run_installer
)");
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_FALSE(TimedOut()) << Output();
    EXPECT_EQ(ReadFile(Home() / "precious.txt"), "the user's own\n");
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_FALSE(fs::exists(fs::symlink_status(PackageFile())));
    const ReceivedReports reports = Reports();
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    EXPECT_TRUE(reports.EventWithMessage("Install successful")) << reports.Describe();
}

// A disk that fills up while the package is written: no half package is left, the package of an
// earlier run is kept as it was, and the report names the file and the reason.
TEST_F(InstallModeTest, AFullDiskLeavesNoHalfPackageAndKeepsTheInstalledApplication) {
    InstallSample("2.0.0");
    ServePackage();
    Run run = RunInstall(SmallDiskForThePackage() + R"(
echo "the package of an earlier run" > "$packages/Update.qnpkg"
run_installer
status=$?
ls -A "$packages" > "$HOME/packages.ls"
cat "$packages/Update.qnpkg" > "$HOME/package.txt"
exit $status
)");
    if (IsSkipped()) return;

    EXPECT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_FALSE(TimedOut()) << Output();
    EXPECT_THAT(Activities(), ElementsAre("Downloading Quillnote...", FailureText, FailureButton)) << Output();
    EXPECT_THAT(Lines(Home() / "packages.ls"), ElementsAre("Update.qnpkg"));
    EXPECT_EQ(ReadFile(Home() / "package.txt"), "the package of an earlier run\n");
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.0.0");
    EXPECT_THAT(Siblings(), IsEmpty());

    const ReceivedReports reports = Reports();
    const auto errors = reports.ErrorEvents();
    ASSERT_EQ(errors.size(), 1u) << reports.Describe();
    const auto exception = ReceivedReports::Exception(errors.front());
    EXPECT_EQ(exception.value("type", ""), "IOException");
    EXPECT_EQ(exception.value("value", ""), "Cannot write file '" + PackageFile().string() +
                                                "': No space left on device");
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(errors.front()), ElementsAre("Download package"));
}

// nginx inside the sandbox as the primary download host, in place of the fake internet's
// (which is told to let go of the address): it compresses the package on the fly or speaks
// HTTP/2, as a real download host may. Its log has one line per request: the request line,
// the status, the protocol spoken and the Content-Encoding sent.
const char* const NginxDownloadHost = R"SH(
start_nginx() {  # $1: gzip on|off, $2: "http2" or ""
  local temp="$HOME/nginx-temp"
  mkdir -p "$temp"
  cat > "$HOME/nginx.conf" <<CONF
$([ "$(id -u)" = 0 ] && echo "user root root;")
daemon off;
worker_processes 1;
pid $HOME/nginx.pid;
error_log $HOME/nginx-error.log warn;
events { worker_connections 64; }
http {
  types { application/octet-stream qnpkg; }
  default_type application/octet-stream;
  log_format request '\$request \$status \$server_protocol \$sent_http_content_encoding';
  access_log $HOME/nginx-access.log request;
  client_body_temp_path $temp/body;
  proxy_temp_path $temp/proxy;
  fastcgi_temp_path $temp/fastcgi;
  uwsgi_temp_path $temp/uwsgi;
  scgi_temp_path $temp/scgi;
  gzip $1; gzip_types application/octet-stream; gzip_min_length 1;
  server {
    listen 127.0.0.2:443 ssl $2;
    server_name download.quillnote.com;
    ssl_certificate $SANDBOX_STATE/certs/download.quillnote.com.pem;
    ssl_certificate_key $SANDBOX_STATE/certs/download.quillnote.com-key.pem;
    root $SANDBOX_STATE/files;
  }
}
CONF
  # The fake internet lets go of the address within 0.1 s of reading its configuration.
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.2/443) 2>/dev/null || break; sleep 0.1; done
  PATH="$PATH:/usr/sbin" nginx -p "$HOME" -c "$HOME/nginx.conf" -e "$HOME/nginx-error.log" &
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.2/443) 2>/dev/null && return 0; sleep 0.1; done
  cat "$HOME/nginx-error.log" >&2
  return 1
}
)SH";

struct NginxCase {
    const char* name;
    const char* gzip;
    const char* http2;
    const char* logLine;
    bool progress; // a body decoded on the way arrives without a length: no percentages
};

void PrintTo(const NginxCase& scenario, std::ostream* out) { *out << scenario.name; }

class InstallFromNginxTest : public InstallModeTest, public ::testing::WithParamInterface<NginxCase> {};

TEST_P(InstallFromNginxTest, InstallsThePackageTheTransportFetched) {
    if (std::system("command -v nginx >/dev/null || test -x /usr/sbin/nginx") != 0) GTEST_SKIP() << "nginx is not installed";
    const NginxCase& scenario = GetParam();
    ServePackage();
    WriteConfig({{Primary, {{"refuse", true}}}});
    Run run = RunInstall(std::string(NginxDownloadHost) + "start_nginx " + scenario.gzip + " '" + scenario.http2 +
                         "' || exit 3\nrun_installer\n");
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_THAT(Activities(), ElementsAre("Downloading Quillnote...", "Installing Quillnote...")) << Output();
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_THAT(StartedVersions(), ElementsAre("2.1.0")) << run.output;
    EXPECT_THAT(Lines(Home() / "nginx-access.log"),
                ElementsAre("GET " + PackageTarget("Live") + " " + scenario.logLine));
    const auto progress = Progress();
    if (scenario.progress) {
        ASSERT_FALSE(progress.empty()) << Output();
        EXPECT_EQ(progress.back(), 100) << Output();
    } else {
        EXPECT_THAT(progress, IsEmpty()) << Output();
    }
    const ReceivedReports reports = Reports();
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    EXPECT_TRUE(reports.EventWithMessage("Install successful")) << reports.Describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallFromNginxTest,
                         ::testing::Values(NginxCase{"GzipEncoded", "on", "", "HTTP/1.1 200 HTTP/1.1 gzip", false},
                                           NginxCase{"OverHttp2", "off", "http2", "HTTP/2.0 200 HTTP/2.0 -", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallModeTest, WaitsForTheRunningApplicationToQuitBeforeReplacingIt) {
    InstallSample("2.0.0");
    ServePackage();
    // The application runs before the installer starts and quits a second after the installer
    // began to wait; what /Applications holds meanwhile shows whether it did wait.
    Run run = RunInstall(R"(
QUILLNOTE_SAMPLE_EXIT_AT_ONCE= QUILLNOTE_SAMPLE_QUIT="$HOME/quit" /Applications/Quillnote.app/Contents/MacOS/Quillnote &
app=$!
for _ in $(seq 50); do grep -q "^started $app " "$HOME/quillnote-sample.log" 2>/dev/null && break; sleep 0.1; done
(
  wait_for_output "Waiting for Quillnote to close..." 20
  sleep 1
  cp /Applications/Quillnote.app/Contents/Info.plist "$HOME/while-running.plist"
  touch "$HOME/quit"
) &
run_installer
status=$?
wait
exit $status
)");
    if (IsSkipped()) return;

    ASSERT_EQ(run.exitCode, 0) << run.output << Output();
    EXPECT_FALSE(TimedOut()) << Output();
    // Shown once, however many times the installer looked.
    EXPECT_THAT(Activities(),
                ElementsAre("Downloading Quillnote...", "Waiting for Quillnote to close...", "Installing Quillnote..."))
        << Output();
    const std::string whileRunning = ReadFile(Home() / "while-running.plist");
    EXPECT_NE(whileRunning.find("<string>2.0.0</string>"), std::string::npos) << whileRunning;
    EXPECT_EQ(BundleVersion(Applications() / InstalledApp), "2.1.0");
    EXPECT_THAT(Siblings(), IsEmpty());
    // The test's own start of 2.0.0, then the relaunch of the new one.
    EXPECT_THAT(StartedVersions(), ElementsAre("2.0.0", "2.1.0"));

    const ReceivedReports reports = Reports();
    EXPECT_THAT(reports.ErrorEvents(), IsEmpty()) << reports.Describe();
    const auto event = reports.EventWithMessage("Install successful");
    ASSERT_TRUE(event) << reports.Describe();
    EXPECT_EQ(ReceivedReports::Tag(*event, "outcome"), "installed");
    EXPECT_THAT(ReceivedReports::BreadcrumbMessages(*event),
                ElementsAre("Download package", "Wait for app to exit", "Extract update", "Verify .new bundle",
                            "Rename current bundle to .old", "Rename .new bundle to current", "Delete .old bundle",
                            "Delete package"));
}

// Sentry reads an installer error as it reads a native SDK's. Its own envelope parser reads the
// report and the session; what the service derives from them is checked here: the culprit (its
// generate_culprit: the function of the newest in-app frame of the last error with a stack trace),
// function names without parameter lists, in_app for the application's own files alone (named
// relative to the tree), the contexts, and debug images that hold every frame and carry the
// build ids of their files.
struct ReadBySentryCase {
    const char* name;
    nlohmann::json faults;
    bool smallDisk; // the package folder fills up while the package is written
    const char* exceptionType;
    // The application's function that threw; empty when the error was thrown in platform/, where
    // the service blames the application's frame that called into it.
    const char* throwingFunction;
};

void PrintTo(const ReadBySentryCase& scenario, std::ostream* out) { *out << scenario.name; }

class ReadBySentryTest : public InstallModeTest, public ::testing::WithParamInterface<ReadBySentryCase> {};

bool IsApplicationFile(const std::string& file) {
    return file.starts_with("Quillnote.Html.Mac.Installer/") || file.starts_with("updater-library/");
}

// A frame's function with what may hold parentheses without being a parameter list taken out.
std::string WithoutParenthesesOfNames(std::string function) {
    for (const std::string name : {"(anonymous namespace)", "operator()"}) {
        for (auto at = function.find(name); at != std::string::npos; at = function.find(name)) function.erase(at, name.size());
    }
    return function;
}

// The GNU build id that readelf prints for FILE; empty when it prints none.
std::string ReadelfBuildId(const std::string& file) {
    const ProgramRun run = RunProgram("readelf -n '" + file + "'");
    static const std::regex id(R"(Build ID: ([0-9a-f]+))");
    std::smatch match;
    return std::regex_search(run.Output, match, id) ? match[1].str() : std::string();
}

std::uintptr_t Address(const nlohmann::json& hex) { return std::stoull(hex.get<std::string>(), nullptr, 16); }

TEST_P(ReadBySentryTest, BlamesTheApplicationsFrameAndCarriesContextsAndDebugImages) {
    if (auto reason = SentryParser::Unavailable()) GTEST_SKIP() << *reason;
    const ReadBySentryCase& scenario = GetParam();
    InstallSample("2.0.0");
    ServePackage();
    WriteConfig(scenario.faults);
    Run run = RunInstall((scenario.smallDisk ? SmallDiskForThePackage() : std::string()) + "run_installer\n");
    if (IsSkipped()) return;
    ASSERT_EQ(run.exitCode, 0) << run.output << Output();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(state_ / "envelopes")) {
        if (entry.path().extension() == ".envelope") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const nlohmann::json envelopes = SentryParser::Parse(files);
    std::vector<nlohmann::json> events;
    std::vector<nlohmann::json> sessions;
    for (const auto& envelope : envelopes) {
        for (const auto& item : envelope["items"]) {
            const std::string type = item["header"].value("type", "");
            if (type == "event") events.push_back(item["payload"]);
            if (type == "session") sessions.push_back(item["payload"]);
        }
    }

    // The release-health session: started, then told of the error (when its end arrives depends
    // on how the run ends, which is not at stake here).
    ASSERT_GE(sessions.size(), 2u) << envelopes.dump(2);
    EXPECT_TRUE(sessions.front().value("init", false));
    for (const auto& session : sessions) {
        EXPECT_EQ(session.value("sid", ""), sessions.front().value("sid", "?"));
        EXPECT_EQ(session["attrs"].value("release", ""), QUILLNOTE_EXPECTED_RELEASE);
    }
    EXPECT_EQ(sessions.back().value("errors", 0), 1);

    ASSERT_EQ(events.size(), 1u) << envelopes.dump(2);
    const nlohmann::json& event = events.front();
    const auto& values = event["exception"]["values"];
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back().value("type", ""), scenario.exceptionType);

    const auto& images = event["debug_meta"]["images"];
    auto inAnImage = [&](std::uintptr_t address) {
        return std::any_of(images.begin(), images.end(), [&](const auto& image) {
            return address >= Address(image["image_addr"]) &&
                   address - Address(image["image_addr"]) < image["image_size"].template get<std::uintptr_t>();
        });
    };
    const nlohmann::json* frames = nullptr; // of the last error with a stack trace
    for (const auto& value : values) {
        if (!value.contains("stacktrace")) continue;
        frames = &value["stacktrace"]["frames"];
        for (const auto& frame : *frames) {
            EXPECT_EQ(WithoutParenthesesOfNames(frame.value("function", "")).find('('), std::string::npos)
                << frame.dump();
            EXPECT_EQ(frame.value("in_app", false), IsApplicationFile(frame.value("filename", ""))) << frame.dump();
            EXPECT_TRUE(inAnImage(Address(frame["instruction_addr"]))) << frame.dump();
        }
    }
    ASSERT_NE(frames, nullptr) << event.dump(2);

    std::size_t culprit = frames->size();
    for (std::size_t i = frames->size(); i-- > 0;) {
        if ((*frames)[i].value("in_app", false)) {
            culprit = i;
            break;
        }
    }
    ASSERT_LT(culprit, frames->size()) << "no in-app frame: " << frames->dump(2);
    if (*scenario.throwingFunction) {
        EXPECT_EQ((*frames)[culprit].value("function", ""), scenario.throwingFunction) << frames->dump(2);
        // Nothing after it: the constructors of the error are left out.
        EXPECT_EQ(culprit, frames->size() - 1) << frames->dump(2);
    } else {
        ASSERT_LT(culprit + 1, frames->size()) << frames->dump(2);
        EXPECT_TRUE((*frames)[culprit + 1].value("filename", "").starts_with("platform/")) << frames->dump(2);
    }

    const auto& contexts = event["contexts"];
    EXPECT_FALSE(contexts["os"].value("name", "").empty()) << contexts.dump(2);
    EXPECT_FALSE(contexts["os"].value("kernel_version", "").empty()) << contexts.dump(2);
    EXPECT_FALSE(contexts["device"].value("arch", "").empty()) << contexts.dump(2);
    EXPECT_GT(contexts["device"].value("memory_size", 0LL), 0) << contexts.dump(2);
    EXPECT_GT(contexts["device"].value("processor_count", 0), 0) << contexts.dump(2);
    const fs::path bundle = QUILLNOTE_INSTALLER_BUNDLE;
    EXPECT_EQ(contexts["app"].value("app_name", ""), "Quillnote Installer");
    EXPECT_EQ(contexts["app"].value("app_version", ""), BundleVersion(bundle));
    EXPECT_EQ(contexts["app"].value("app_build", ""), BundleVersion(bundle));
    EXPECT_LE(contexts["app"].value("app_start_time", "~"), event.value("timestamp", ""));
    EXPECT_FALSE(event["sdk"]["packages"].empty());

    // Each image is the file it names, by the build id readelf reads from it (the kernel's vDSO
    // is no file); the installer's executable is among them.
    const std::string executable = (bundle / "Contents" / "MacOS" / "Quillnote Installer").string();
    bool listsTheExecutable = false;
    for (const auto& image : images) {
        const std::string file = image.value("code_file", "");
        listsTheExecutable |= file == executable;
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(image.value("code_id", ""), ReadelfBuildId(file)) << file;
        }
    }
    EXPECT_TRUE(listsTheExecutable) << images.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBySentryTest,
    ::testing::Values(ReadBySentryCase{"ThrownInTheUpdatersCode",
                                       {{Primary, {{"paths", {{"*", {{"status", 503}}}}}}}, {Fallback, {{"refuse", true}}}},
                                       false,
                                       "DownloadException",
                                       "Quillnote::Updater::Downloader::DownloadFromBaseUrls"},
                      ReadBySentryCase{"ThrownInPlatform", nlohmann::json::object(), true, "IOException", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quillnote::Testing

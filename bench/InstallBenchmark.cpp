// What a user waits for, and what it costs, on loopback nginx, in one run:
//   - the whole install (download over HTTPS, write, unpack, signature check, replace, report)
//     against `curl -o /dev/shm/x && unzip -q` of the same package;
//   - the download alone over plain HTTP: the Downloader over the URL-session transport against
//     the Downloader over the socket-based handler and against curl into /dev/shm;
// at each package size, with the ratios paired per round (min/median/max), the time to the first
// body byte and the peak memory of every installer run. Packages are signed and packed as the
// build packs its sample (codesign, then ditto -c -k) around a random, incompressible payload,
// and kept beside this program for the next run.
//
//   install_benchmark [--quick] [--rounds N] [--sizes MiB,MiB,...]
//
// --quick: 16 MiB only, 3 rounds. Default: 16, 256 and 1024 MiB, 5 rounds. Each installer run is
// a fresh process (this program again, with --install or --download), so that its memory and
// its start-up (trust store, report client) are its own, as for a user.
#include "Quillnote.Html.Mac.Installer/AppDelegate.h"
#include "Quillnote.Html.Mac.Installer/DownloadHosts.h"
#include "Quillnote.Html.Mac.Installer/IInstallEventHandler.h"
#include "platform/tools/PlatformTools.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpContent.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"
#include "platform/sentry/SentrySdk.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"
#include "updater-library/Downloader.h"
#include "updater-library/IDownloadEventHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Runtime;
namespace fs = std::filesystem;
namespace Installer = Quillnote::Html::Mac::Installer;
using Quillnote::Testing::NginxServer;
using Quillnote::Testing::TempFolder;
using Quillnote::Testing::TestCertificateAuthority;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Updater::Downloader;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kPackagePath = "Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
constexpr const char* kSystemTrust = "/etc/ssl/certs/ca-certificates.crt";

double StatusValue(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) * 1024.0;
    return 0;
}

// Starts a new peak: the kernel sets the high-water mark to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0;
    file >> one >> five;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (1 min), %.1f (5 min)", one, five);
    return text;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", *std::min_element(values.begin(), values.end()),
                  Median(values), *std::max_element(values.begin(), values.end()));
    return text;
}

// Runs a program, waits for it, and answers its standard output; throws when it fails.
std::string RunProgram(ProcessStartInfo info) {
    info.RedirectStandardOutput = true;
    auto process = Process::Start(info);
    std::string output = process->ReadStandardOutputToEnd();
    process->WaitForExit();
    if (process->ExitCode() != 0)
        throw Exception(info.FileName + " failed with exit code " + std::to_string(process->ExitCode()) + ": " + output);
    return output;
}

// ---- The installer's side: one run per process ----

// The window's stand-in: keeps when each activity began and how the flow ended.
class StepClock : public Installer::IInstallEventHandler, public Quillnote::Updater::IDownloadEventHandler {
public:
    explicit StepClock(const Stopwatch& watch) : watch_(watch) {}
    void ActivityChanged(const std::string& text) override {
        std::lock_guard lock(mutex_);
        started_[text] = watch_.Elapsed().TotalSeconds();
    }
    bool IsAppRunning() const override { return false; }
    void InstallFinished(std::exception_ptr error) override {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    void ProgressChanged(int percent) override {
        if (percent == 100) ActivityChanged("100 %");
    }

    double Started(const std::string& activity) const {
        std::lock_guard lock(mutex_);
        auto found = started_.find(activity);
        return found == started_.end() ? -1 : found->second;
    }
    std::exception_ptr Error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    const Stopwatch& watch_;
    mutable std::mutex mutex_;
    std::map<std::string, double> started_;  // guarded by mutex_
    std::exception_ptr error_;               // guarded by mutex_
};

// --install BASE_URL TARGET DSN: the install flow as the installer's worker runs it, then the
// report client's close at exit. Prints the seconds at which the download ended (the package
// written), the replacement ended, the report left and the client closed, and the peak memory.
int RunInstall(const std::string& baseUrl, const std::string& target, const std::string& dsn) {
    auto watch = Stopwatch::StartNew();
    Downloader::UseHandler(Quillnote::Html::Mac::UpdateDownloadHandler::Create());
    Platform::Sentry::SentryOptions options;
    options.Dsn = dsn;
    options.AutoSessionTracking = true;
    options.IsGlobalModeEnabled = true;
    auto reporting = Platform::Sentry::SentrySdk::Init(std::move(options));

    auto clock = std::make_shared<StepClock>(watch);
    double replaced = 0;
    Installer::AppDelegate::RunInstallWorker(
        [&] {
            Installer::Tasks::Install(
                [&] {
                    auto downloader = Quillnote::Html::Mac::DownloadHosts::CreateDownloader("Live", clock);
                    downloader->SetPrimaryBaseUrl(baseUrl);
                    downloader->SetFallbackBaseUrls(std::make_shared<const std::vector<std::string>>());
                    return downloader;
                },
                target, "", *clock, Installer::Tasks::Limits());
            replaced = watch.Elapsed().TotalSeconds();
        },
        *clock);
    double reported = watch.Elapsed().TotalSeconds();
    reporting.Close();
    double closed = watch.Elapsed().TotalSeconds();
    if (auto error = clock->Error()) {
        std::fprintf(stderr, "the install failed: %s\n", Errors::Message(error).c_str());
        return 1;
    }
    std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.0f\n", clock->Started("Downloading Quillnote..."),
                clock->Started("100 %"), clock->Started("Installing Quillnote..."), replaced, reported, closed, StatusValue("VmHWM:"));
    return 0;
}

// From sending the request to the first body bytes in hand, as the Downloader reads them.
double TimeToFirstByte(const std::string& url) {
    auto client = Downloader::Client();
    auto watch = Stopwatch::StartNew();
    auto request = std::make_shared<Platform::Http::HttpRequestMessage>(Platform::Http::HttpMethod::Get(), url);
    auto response = client->SendAsync(request, Platform::Http::HttpCompletionOption::ResponseHeadersRead).Get();
    auto body = response->Content()->ReadAsStreamAsync().Get();
    std::vector<uint8_t> buffer(8192);
    int read = body->ReadAsync(buffer.data(), 8192, {}).Get();
    double seconds = watch.Elapsed().TotalSeconds();
    if (read <= 0) throw Exception("No first byte.");
    response->Dispose();
    return seconds;
}

// --download sockets|transport BASE_URL SIZE: the time to the first byte on a fresh connection,
// then one download; prints its seconds, the peak memory during it, and the first-byte seconds.
int RunDownload(const std::string& handler, const std::string& baseUrl, int64_t size) {
    Downloader::UseHandler(handler == "transport" ? Quillnote::Html::Mac::UpdateDownloadHandler::Create()
                                                  : Downloader::CreateDefaultHandler());
    double firstByte = TimeToFirstByte(baseUrl + "/" + kPackagePath);
    Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", nullptr);
    downloader.SetPrimaryBaseUrl(baseUrl);
    downloader.SetFallbackBaseUrls(std::make_shared<const std::vector<std::string>>());
    ResetPeak();
    auto watch = Stopwatch::StartNew();
    auto stream = downloader.DownloadFromBaseUrls(kPackagePath, std::nullopt);
    double seconds = watch.Elapsed().TotalSeconds();
    double peak = StatusValue("VmHWM:");
    if (!stream || stream->Length() != size) throw Exception("The Downloader got a wrong length.");
    std::printf("%.6f %.0f %.6f\n", seconds, peak, firstByte);
    return 0;
}

// ---- The parent: packages, servers, rounds, figures ----

struct Paths {
    std::string self;      // this program
    std::string buildDir;  // the build tree it belongs to
    std::string tools;     // stand-in tools and codesign
    std::string identity;  // the test signing identity
    std::string sampleBundle;
};

// A signed package of about `size` bytes: the sample bundle with a random payload, signed and
// packed as the build packs the sample. Kept in `folder` and made again when a tool changed.
std::string MakePackage(const Paths& paths, const std::string& folder, int64_t size) {
    Files::CreateDirectory(folder);
    std::string name = std::to_string(size >> 20) + "MiB";
    std::string package = folder + "/" + name + ".qnpkg";
    std::string stampFile = package + ".stamp";
    std::string stamp;
    for (const auto& tool : {paths.tools + "/codesign", paths.tools + "/ditto", paths.identity})
        stamp += std::to_string(fs::last_write_time(tool).time_since_epoch().count()) + "\n";
    if (Files::FileExists(package) && Files::FileExists(stampFile) && Files::ReadAllText(stampFile) == stamp)
        return package;

    std::printf("making the %s package...\n", name.c_str());
    std::fflush(stdout);
    TempFolder scratch;
    std::string bundle = scratch / "Quillnote.app";
    fs::copy(paths.sampleBundle, bundle, fs::copy_options::recursive);
    {
        std::ofstream payload(bundle + "/Contents/Resources/payload.bin", std::ios::binary);
        std::mt19937_64 random(static_cast<uint64_t>(size));
        std::vector<uint64_t> block(1 << 17);
        for (int64_t written = 0; written < size; written += static_cast<int64_t>(block.size() * 8)) {
            for (auto& word : block) word = random();
            auto bytes = std::min<int64_t>(static_cast<int64_t>(block.size() * 8), size - written);
            payload.write(reinterpret_cast<const char*>(block.data()), bytes);
        }
    }
    ProcessStartInfo sign;
    sign.FileName = paths.tools + "/codesign";
    sign.Arguments = {"--sign", paths.identity, "--force", bundle};
    RunProgram(sign);
    Files::DeleteFile(package);
    ProcessStartInfo pack;
    pack.FileName = paths.tools + "/ditto";
    pack.Arguments = {"-c", "-k", bundle, package};
    RunProgram(pack);
    Files::WriteAllText(stampFile, stamp);
    return package;
}

// nginx serves the package at kPackagePath.
void Serve(const NginxServer& nginx, const std::string& package) {
    fs::path served = nginx.Folder() / "www" / kPackagePath;
    fs::create_directories(served.parent_path());
    fs::permissions(nginx.Folder() / "www" / "Quillnote.Html.Mac2", fs::perms::all);
    fs::permissions(served.parent_path(), fs::perms::all);
    fs::path passing = served.string() + ".new";
    fs::remove(passing);
    std::error_code linked;
    fs::create_hard_link(package, passing, linked);
    if (linked) fs::copy_file(package, passing);
    fs::permissions(passing, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
    fs::rename(passing, served);
}

struct InstallRun {
    double seconds = 0;  // as the parent saw it: from starting the process to its end
    double started = 0, received = 0, downloaded = 0, replaced = 0, reported = 0, closed = 0;
    double peak = 0;
};

struct Bench {
    Paths paths;
    std::string trustBundle;
    std::string dsn;
    std::string work;  // a folder for targets and unpacked copies
    const NginxServer* nginx = nullptr;

    // A fresh home, package folder and an installed old bundle; then the installer.
    InstallRun Install() const {
        std::string home = work + "/home";
        std::string target = work + "/Applications/Quillnote.app";
        for (const auto& folder : {home, work + "/Applications"})
            if (Files::DirectoryExists(folder)) Files::DeleteDirectory(folder);
        Files::CreateDirectory(home + "/.local/share");
        Files::CreateDirectory(work + "/Applications");
        fs::copy(paths.sampleBundle, target, fs::copy_options::recursive);

        ProcessStartInfo info;
        info.FileName = paths.self;
        info.Arguments = {"--install", nginx->Url(""), target, dsn};
        info.Environment = {{"HOME", home},
                            {"XDG_DATA_HOME", home + "/.local/share"},
                            {"SSL_CERT_FILE", trustBundle},
                            {"CURL_CA_BUNDLE", trustBundle},
                            {Platform::Tools::PlatformTools::HelpersOverrideVariable, paths.tools}};
        auto watch = Stopwatch::StartNew();
        std::string output = RunProgram(info);
        InstallRun run;
        run.seconds = watch.Elapsed().TotalSeconds();
        if (std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf %lf %lf", &run.started, &run.received, &run.downloaded,
                        &run.replaced, &run.reported, &run.closed, &run.peak) != 7)
            throw Exception("The install run printed: " + output);
        return run;
    }

    // curl into /dev/shm, then unzip beside where the installer unpacks: one shell line, timed whole.
    double CurlAndUnzip() const {
        std::string shm = "/dev/shm/quillnote-install-benchmark-" + std::to_string(Environment::ProcessId());
        std::string unpacked = work + "/unzipped";
        if (Files::DirectoryExists(unpacked)) Files::DeleteDirectory(unpacked);
        ProcessStartInfo info;
        info.FileName = "/bin/sh";
        info.Arguments = {"-c", "curl -sS --fail --cacert \"$1\" -o \"$2\" \"$3\" && unzip -q \"$2\" -d \"$4\"", "sh",
                          trustBundle, shm, nginx->Url("/" + std::string(kPackagePath)), unpacked};
        auto watch = Stopwatch::StartNew();
        RunProgram(info);
        double seconds = watch.Elapsed().TotalSeconds();
        Files::DeleteFile(shm);
        Files::DeleteDirectory(unpacked);
        return seconds;
    }

    struct DownloadRun {
        double seconds = 0, peak = 0, firstByte = 0;
    };

    DownloadRun Download(const std::string& handler, int64_t size) const {
        ProcessStartInfo info;
        info.FileName = paths.self;
        info.Arguments = {"--download", handler, nginx->PlainUrl(""), std::to_string(size)};
        std::string output = RunProgram(info);
        DownloadRun run;
        if (std::sscanf(output.c_str(), "%lf %lf %lf", &run.seconds, &run.peak, &run.firstByte) != 3)
            throw Exception("The " + handler + " run printed: " + output);
        return run;
    }

    DownloadRun CurlToShm() const {
        std::string shm = "/dev/shm/quillnote-install-benchmark-" + std::to_string(Environment::ProcessId());
        ProcessStartInfo info;
        info.FileName = "curl";
        info.Arguments = {"-sS", "--fail", "-o", shm, "--write-out", "%{time_starttransfer}",
                          nginx->PlainUrl("/" + std::string(kPackagePath))};
        auto watch = Stopwatch::StartNew();
        std::string output = RunProgram(info);
        DownloadRun run{watch.Elapsed().TotalSeconds(), 0, std::atof(output.c_str())};
        Files::DeleteFile(shm);
        return run;
    }
};

struct Verdict {
    bool met = true;
    void Check(bool ok) { met = met && ok; }
};

const char* Mark(bool ok) { return ok ? "met" : "MISSED"; }

void MeasureSize(const Bench& bench, int64_t size, int rounds, Verdict& verdict) {
    const auto packageBytes = static_cast<int64_t>(fs::file_size(bench.nginx->Folder() / "www" / kPackagePath));
    const auto package = static_cast<double>(packageBytes);
    const double peakLimit = 1.3 * package + 64 * kMiB;
    const int sizeMiB = static_cast<int>(size >> 20);

    // The whole install, paired with curl + unzip; the order alternates from round to round.
    std::vector<InstallRun> installs;
    std::vector<double> curls, ratios;
    for (int round = 0; round < rounds; ++round) {
        double curl = 0;
        if (round % 2) curl = bench.CurlAndUnzip();
        installs.push_back(bench.Install());
        if (!(round % 2)) curl = bench.CurlAndUnzip();
        curls.push_back(curl);
        ratios.push_back(installs.back().seconds / curl);
    }
    auto column = [&](auto field) {
        std::vector<double> values;
        for (const auto& run : installs) values.push_back(field(run));
        return values;
    };
    auto seconds = column([](const InstallRun& r) { return r.seconds; });
    auto peaks = column([](const InstallRun& r) { return r.peak; });
    double worstPeak = *std::max_element(peaks.begin(), peaks.end());
    int overLimit = static_cast<int>(std::count_if(peaks.begin(), peaks.end(), [&](double p) { return p > peakLimit; }));
    double goal = sizeMiB <= 16 ? 1.2 : 0.6;
    bool fast = Median(ratios) <= goal;
    verdict.Check(fast && overLimit == 0);
    std::printf("\n%d MiB package (%.1f MiB on the wire), whole install over HTTPS (HTTP/1.1), %d rounds\n", sizeMiB,
                package / kMiB, rounds);
    std::printf("  installer %.3f s, curl + unzip %.3f s (medians); ratio min/median/max %s: goal <= %.1f %s\n",
                Median(seconds), Median(curls), Spread(ratios).c_str(), goal, Mark(fast));
    std::printf("  installer steps (medians, from its start): download begun %.3f s, received %.3f s, package written "
                "%.3f s, replaced %.3f s, reported %.3f s, report client closed %.3f s\n",
                Median(column([](const InstallRun& r) { return r.started; })),
                Median(column([](const InstallRun& r) { return r.received; })),
                Median(column([](const InstallRun& r) { return r.downloaded; })),
                Median(column([](const InstallRun& r) { return r.replaced; })),
                Median(column([](const InstallRun& r) { return r.reported; })),
                Median(column([](const InstallRun& r) { return r.closed; })));
    std::printf("  installer peak memory: at most %.0f MiB = %.2f x package; limit 1.3 x package + 64 MiB = %.0f MiB, "
                "over it in %d of %d runs: %s\n",
                worstPeak / kMiB, worstPeak / package, peakLimit / kMiB, overLimit, rounds, Mark(overLimit == 0));

    // The download alone over plain HTTP; the order rotates from round to round.
    std::vector<Bench::DownloadRun> transports, sockets, curlRuns;
    std::vector<double> versusSockets, versusCurl;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 3; ++step) {
            switch ((round + step) % 3) {
                case 0: transports.push_back(bench.Download("transport", packageBytes)); break;
                case 1: sockets.push_back(bench.Download("sockets", packageBytes)); break;
                default: curlRuns.push_back(bench.CurlToShm()); break;
            }
        }
        // Throughput ratios: above 1 the transport is faster.
        versusSockets.push_back(sockets.back().seconds / transports.back().seconds);
        versusCurl.push_back(curlRuns.back().seconds / transports.back().seconds);
    }
    auto median = [](const std::vector<Bench::DownloadRun>& runs, double Bench::DownloadRun::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*field);
        return Median(values);
    };
    auto most = [](const std::vector<Bench::DownloadRun>& runs) {
        double peak = 0;
        for (const auto& run : runs) peak = std::max(peak, run.peak);
        return peak;
    };
    auto rate = [&](const std::vector<Bench::DownloadRun>& runs) {
        return package / kMiB / median(runs, &Bench::DownloadRun::seconds);
    };
    bool keepsUp = Median(versusSockets) >= 0.9;
    bool transportPeak = most(transports) <= peakLimit;
    verdict.Check(keepsUp && transportPeak);
    std::printf("  download over plain HTTP (medians): URL-session transport %.3f s %.0f MiB/s, socket handler %.3f s "
                "%.0f MiB/s, curl -> /dev/shm %.3f s %.0f MiB/s\n",
                median(transports, &Bench::DownloadRun::seconds), rate(transports),
                median(sockets, &Bench::DownloadRun::seconds), rate(sockets),
                median(curlRuns, &Bench::DownloadRun::seconds), rate(curlRuns));
    std::printf("  throughput transport / socket handler min/median/max %s: goal >= 0.9 %s; transport / curl %s\n",
                Spread(versusSockets).c_str(), Mark(keepsUp), Spread(versusCurl).c_str());
    std::printf("  time to first byte (medians): transport %.1f ms, socket handler %.1f ms, curl %.1f ms\n",
                median(transports, &Bench::DownloadRun::firstByte) * 1000,
                median(sockets, &Bench::DownloadRun::firstByte) * 1000,
                median(curlRuns, &Bench::DownloadRun::firstByte) * 1000);
    std::printf("  download peak memory: transport at most %.0f MiB = %.2f x package (%s), socket handler %.0f MiB\n",
                most(transports) / kMiB, most(transports) / package, Mark(transportPeak), most(sockets) / kMiB);
    std::fflush(stdout);
}

int RunBenchmark(const std::vector<int>& sizesMiB, int rounds) {
    Paths paths;
    paths.self = Environment::ProcessPath();
    paths.buildDir = QUILLNOTE_BUILD_DIR;
    paths.tools = QUILLNOTE_TOOLS_BIN_DIR;
    paths.identity = std::string(QUILLNOTE_TEST_SIGNING_DIR) + "/identity.pem";
    paths.sampleBundle = std::string(QUILLNOTE_SAMPLE_DIR) + "/2.0.0/Quillnote.app";

    TestCertificateAuthority authority("Quillnote Benchmark CA");
    NginxServer::Options options = NginxServer::Options::IssuedBy(authority);
    options.ClientAuthorityPem.clear();
    options.Http2 = false;
    options.PlainHttp = true;
    NginxServer nginx(options);

    TempFolder work;
    Bench bench;
    bench.paths = paths;
    bench.nginx = &nginx;
    bench.work = work.Path();
    // The system's trust store with the test authority added, as the sandbox makes it: the
    // installer parses as much as it would on a user's machine.
    bench.trustBundle = work / "trust.pem";
    Files::WriteAllText(bench.trustBundle, Files::ReadAllText(kSystemTrust) + "\n" + authority.CertificatePem());
    TestHttpServer ingest(TestHttpServer::Options::Tls(authority, {"localhost"}, {"127.0.0.1"}));
    ingest.SetFallback([](const Quillnote::Testing::TestRequest&) { return TestResponse::Ok(R"({"id":"0"})"); });
    bench.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(ingest.Port()) + "/42";

    std::printf("load before: %s on %u CPUs\n", LoadAverage().c_str(), std::thread::hardware_concurrency());
    Verdict verdict;
    for (int sizeMiB : sizesMiB) {
        int64_t size = static_cast<int64_t>(sizeMiB) << 20;
        Serve(nginx, MakePackage(paths, paths.buildDir + "/bench/packages", size));
        MeasureSize(bench, size, rounds, verdict);
    }
    std::printf("\nload after: %s; reports received: %zu\n", LoadAverage().c_str(), ingest.RequestCount());
    std::printf("%s\n", verdict.met ? "all goals met" : "GOALS MISSED");
    return verdict.met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 4 && args[0] == "--install") return RunInstall(args[1], args[2], args[3]);
        if (args.size() == 4 && args[0] == "--download") return RunDownload(args[1], args[2], std::stoll(args[3]));

        std::vector<int> sizes = {16, 256, 1024};
        int rounds = 5;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--quick") {
                sizes = {16};
                rounds = 3;
            } else if (args[i] == "--rounds" && i + 1 < args.size()) {
                rounds = std::max(1, std::atoi(args[++i].c_str()));
            } else if (args[i] == "--sizes" && i + 1 < args.size()) {
                sizes.clear();
                std::stringstream list(args[++i]);
                for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::atoi(item.c_str()));
            } else {
                std::fprintf(stderr, "usage: install_benchmark [--quick] [--rounds N] [--sizes MiB,MiB,...]\n");
                return 2;
            }
        }
        return RunBenchmark(sizes, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 2;
    }
}

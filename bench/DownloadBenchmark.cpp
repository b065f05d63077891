// Downloads one large package from a loopback server, in one run, through the Downloader over
// the URL-session transport (as the installer does), through the Downloader over the
// socket-based handler, and with curl writing to /dev/null and into memory (a file on
// /dev/shm), and prints:
//   - each one's throughput, and the ratios (the transport's target: at least 0.8 of the
//     socket-based handler's);
//   - the time to the first body byte of each (the transport hands a response over with its
//     first chunk, and its reader polls every 50 ms);
//   - the peak memory of each Downloader run against the package size (target: below
//     1.3 x the package + 64 MiB);
//   - what first touching that much memory costs here, with and without huge pages.
//
//   download_benchmark [size in MiB, default 256] [runs, default 3]
//
// The server runs in a child process, and each Downloader run in a fresh process of its own
// (this program again, with --one), so that the memory measured is that download's alone.
#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpContent.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/HugePages.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/support/TestHttpServer.h"
#include "updater-library/Downloader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

using namespace Platform::Runtime;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;
using Quillnote::Updater::Downloader;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kPath = "Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";

// Serves the file until the parent closes the pipe.
[[noreturn]] void RunServer(std::size_t size, int portPipe, int stopPipe) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 131 + (i >> 12));
    TestHttpServer server;
    auto response = TestResponse::Ok(std::move(body));
    response.WriteSize = 1024 * 1024;
    server.Route(std::string("/") + kPath, response);
    int port = server.Port();
    if (write(portPipe, &port, sizeof port) != sizeof port) std::_Exit(1);
    char ignored;
    while (read(stopPipe, &ignored, 1) > 0) {
    }
    server.Stop();
    std::_Exit(0);
}

double StatusValue(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) * 1024.0;
    return 0;
}

// Starts a new peak: the kernel sets the high-water mark to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct CurlRun {
    double seconds = 0;
    double firstByte = 0;
};

CurlRun TimeCurl(const std::string& url, const std::string& output) {
    ProcessStartInfo info;
    info.FileName = "curl";
    info.Arguments = {"--silent", "--show-error", "--fail", "--output", output, "--write-out", "%{time_starttransfer}", url};
    info.RedirectStandardOutput = true;
    auto watch = Stopwatch::StartNew();
    auto process = Process::Start(info);
    std::string written = process->ReadStandardOutputToEnd();
    process->WaitForExit();
    CurlRun run{watch.Elapsed().TotalSeconds(), std::atof(written.c_str())};
    if (process->ExitCode() != 0) throw Exception("curl failed with exit code " + std::to_string(process->ExitCode()));
    if (output != "/dev/null") std::remove(output.c_str());
    return run;
}

struct DownloaderRun {
    double seconds = 0;
    double peak = 0;
};

DownloaderRun TimeDownloader(const std::string& baseUrl, std::size_t size) {
    ResetPeak();
    Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", nullptr);
    downloader.SetPrimaryBaseUrl(baseUrl);
    auto watch = Stopwatch::StartNew();
    auto stream = downloader.DownloadFromBaseUrls(kPath, std::nullopt);
    DownloaderRun run{watch.Elapsed().TotalSeconds(), StatusValue("VmHWM:")};
    if (!stream || stream->Length() != static_cast<int64_t>(size)) throw Exception("The Downloader got a wrong length.");
    return run;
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

// Seconds to write one byte into every page of a fresh block of that size.
double FirstTouch(std::size_t size, bool hugePages) {
    uint8_t* block = nullptr;
    if (hugePages) {
        block = static_cast<uint8_t*>(HugePages::Allocate(size));
    } else {
        block = static_cast<uint8_t*>(std::malloc(size));
    }
    auto watch = Stopwatch::StartNew();
    for (std::size_t i = 0; i < size; i += 4096) block[i] = 1;
    double seconds = watch.Elapsed().TotalSeconds();
    if (hugePages) {
        HugePages::Free(block, size);
    } else {
        std::free(block);
    }
    return seconds;
}

}  // namespace

// --one sockets|transport BASE_URL SIZE: one Downloader run; prints seconds, peak bytes and
// the seconds to the first byte.
int RunOne(const std::string& handler, const std::string& baseUrl, std::size_t size) {
    Downloader::UseHandler(handler == "transport" ? Quillnote::Html::Mac::UpdateDownloadHandler::Create()
                                                  : Downloader::CreateDefaultHandler());
    double firstByte = TimeToFirstByte(baseUrl + "/" + kPath);
    ResetPeak();
    auto run = TimeDownloader(baseUrl, size);
    std::printf("%.6f %.0f %.6f\n", run.seconds, run.peak, firstByte);
    return 0;
}

DownloaderRun TimeInFreshProcess(const std::string& handler, const std::string& baseUrl, std::size_t size,
                                 double& firstByte) {
    ProcessStartInfo info;
    info.FileName = Environment::ProcessPath();
    info.Arguments = {"--one", handler, baseUrl, std::to_string(size)};
    info.RedirectStandardOutput = true;
    auto process = Process::Start(info);
    std::string output = process->ReadStandardOutputToEnd();
    process->WaitForExit();
    DownloaderRun run;
    if (process->ExitCode() != 0 || std::sscanf(output.c_str(), "%lf %lf %lf", &run.seconds, &run.peak, &firstByte) != 3)
        throw Exception("The " + handler + " run failed: " + output);
    return run;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--one") return RunOne(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
    std::size_t sizeMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::size_t size = sizeMiB * 1024 * 1024;

    // Fork before any thread exists.
    int portPipe[2];
    int stopPipe[2];
    if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return 2;
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        close(portPipe[0]);
        close(stopPipe[1]);
        RunServer(size, portPipe[1], stopPipe[0]);
    }
    close(portPipe[1]);
    close(stopPipe[0]);
    int port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) return 2;
    std::string baseUrl = "http://127.0.0.1:" + std::to_string(port);
    std::string url = baseUrl + "/" + kPath;
    std::string shmFile = "/dev/shm/quillnote-download-benchmark-" + std::to_string(getpid());

    int status = 0;
    try {
        CurlRun curlNull{1e9, 1e9};
        CurlRun curlMemory{1e9, 1e9};
        DownloaderRun sockets{1e9, 0};
        DownloaderRun transport{1e9, 0};
        double socketsFirstByte = 1e9;
        double transportFirstByte = 1e9;
        auto best = [](auto& kept, const auto& run) {
            if (run.seconds < kept.seconds) kept.seconds = run.seconds;
        };
        for (int run = 0; run < runs; ++run) {
            auto nullRun = TimeCurl(url, "/dev/null");
            best(curlNull, nullRun);
            curlNull.firstByte = std::min(curlNull.firstByte, nullRun.firstByte);
            auto memoryRun = TimeCurl(url, shmFile);
            best(curlMemory, memoryRun);
            curlMemory.firstByte = std::min(curlMemory.firstByte, memoryRun.firstByte);

            double firstByte = 0;
            auto socketRun = TimeInFreshProcess("sockets", baseUrl, size, firstByte);
            best(sockets, socketRun);
            sockets.peak = std::max(sockets.peak, socketRun.peak);
            socketsFirstByte = std::min(socketsFirstByte, firstByte);

            auto transportRun = TimeInFreshProcess("transport", baseUrl, size, firstByte);
            best(transport, transportRun);
            transport.peak = std::max(transport.peak, transportRun.peak);
            transportFirstByte = std::min(transportFirstByte, firstByte);
        }
        double plainTouch = FirstTouch(size, false);
        double hugeTouch = FirstTouch(size, true);

        auto rate = [&](double seconds) { return size / kMiB / seconds; };
        double peakLimit = 1.3 * static_cast<double>(size) + 64 * kMiB;
        double ratio = sockets.seconds / transport.seconds;
        std::printf("package:                      %zu MiB over HTTP/1.1 on loopback, best of %d\n", sizeMiB, runs);
        std::printf("curl to /dev/null:            %.3f s  %5.0f MiB/s  first byte %.1f ms\n", curlNull.seconds,
                    rate(curlNull.seconds), curlNull.firstByte * 1000);
        std::printf("curl into memory (/dev/shm):  %.3f s  %5.0f MiB/s  first byte %.1f ms\n", curlMemory.seconds,
                    rate(curlMemory.seconds), curlMemory.firstByte * 1000);
        std::printf("(peaks are the most of any run, each in a fresh process)\n");
        std::printf("Downloader, socket handler:   %.3f s  %5.0f MiB/s  first byte %.1f ms  peak %.0f MiB = %.2f x package\n",
                    sockets.seconds, rate(sockets.seconds), socketsFirstByte * 1000, sockets.peak / kMiB,
                    sockets.peak / static_cast<double>(size));
        std::printf("Downloader, URL session:      %.3f s  %5.0f MiB/s  first byte %.1f ms  peak %.0f MiB = %.2f x package\n",
                    transport.seconds, rate(transport.seconds), transportFirstByte * 1000, transport.peak / kMiB,
                    transport.peak / static_cast<double>(size));
        std::printf("first touch of %zu MiB:       %.3f s plain, %.3f s with huge pages (transparent huge pages: %s)\n",
                    sizeMiB, plainTouch, hugeTouch, HugePages::Offered() ? "offered" : "not offered");
        std::printf("ratios: URL session / socket handler %.2f (target at least 0.80); URL session / curl into memory "
                    "%.2f; socket handler / curl into memory %.2f; curl into memory / curl to /dev/null %.2f\n",
                    ratio, curlMemory.seconds / transport.seconds, curlMemory.seconds / sockets.seconds,
                    curlNull.seconds / curlMemory.seconds);
        std::printf("URL session peak memory %.0f MiB, target below 1.3 x package + 64 MiB = %.0f MiB\n",
                    transport.peak / kMiB, peakLimit / kMiB);
        bool met = ratio >= 0.8 && transport.peak < peakLimit;
        std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
        status = met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 2;
    }
    std::remove(shmFile.c_str());
    close(stopPipe[1]);
    waitpid(child, nullptr, 0);
    return status;
}

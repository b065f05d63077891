// Downloads one large file from a loopback server through the Downloader and through curl,
// and compares their throughput and the Downloader's peak memory with the file's size.
//
//   download_benchmark [size in MiB, default 256] [runs, default 3]
//
// The server runs in a child process, so that the memory measured is the downloader's alone.
// curl writes to /dev/null; the Downloader keeps the file in memory, as the installer does.
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"
#include "tests/support/TestHttpServer.h"
#include "updater-library/Downloader.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace Platform::Runtime;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;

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

// The process's peak resident memory so far, in bytes.
double PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

double TimeCurl(const std::string& url) {
    ProcessStartInfo info;
    info.FileName = "curl";
    info.Arguments = {"--silent", "--show-error", "--fail", "--output", "/dev/null", url};
    auto watch = Stopwatch::StartNew();
    auto process = Process::Start(info);
    process->WaitForExit();
    double seconds = watch.Elapsed().TotalSeconds();
    if (process->ExitCode() != 0) throw Exception("curl failed with exit code " + std::to_string(process->ExitCode()));
    return seconds;
}

double TimeDownloader(const std::string& baseUrl, std::size_t size) {
    Quillnote::Updater::Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", nullptr);
    downloader.SetPrimaryBaseUrl(baseUrl);
    auto watch = Stopwatch::StartNew();
    auto stream = downloader.DownloadFromBaseUrls(kPath, std::nullopt);
    double seconds = watch.Elapsed().TotalSeconds();
    if (!stream || stream->Length() != static_cast<int64_t>(size)) throw Exception("The Downloader got a wrong length.");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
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

    int status = 0;
    try {
        double curlBest = 1e9;
        double downloaderBest = 1e9;
        for (int run = 0; run < runs; ++run) {
            curlBest = std::min(curlBest, TimeCurl(baseUrl + "/" + kPath));
            downloaderBest = std::min(downloaderBest, TimeDownloader(baseUrl, size));
        }
        double ratio = curlBest / downloaderBest;
        double peak = PeakResidentBytes();
        double peakLimit = 1.2 * static_cast<double>(size) + 32 * kMiB;
        std::printf("file size:        %zu MiB\n", sizeMiB);
        std::printf("curl:             %.3f s, %.0f MiB/s (best of %d)\n", curlBest, size / kMiB / curlBest, runs);
        std::printf("Downloader:       %.3f s, %.0f MiB/s (best of %d)\n", downloaderBest, size / kMiB / downloaderBest, runs);
        std::printf("throughput ratio: %.2f of curl (target at least 0.80)\n", ratio);
        std::printf("peak memory:      %.0f MiB = %.2f x file size (target below 1.2 x file size + 32 MiB = %.0f MiB)\n",
                    peak / kMiB, peak / static_cast<double>(size), peakLimit / kMiB);
        bool met = ratio >= 0.8 && peak < peakLimit;
        std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
        status = met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 2;
    }
    close(stopPipe[1]);
    waitpid(child, nullptr, 0);
    return status;
}

#pragma once

#include "platform/http/HttpClient.h"
#include "platform/http/HttpMessageHandler.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TimeSpan.h"
#include "updater-library/DownloadException.h"
#include "updater-library/DownloadFailure.h"
#include "updater-library/IDownloadEventHandler.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quillnote::Updater {

// One download job of the updater library: the product's paths on the download hosts for a
// release channel, and the download of a file into memory from the base URLs in order (the
// one that served last first), with an optional SHA-256 check, an inactivity limit on every
// network step and whole-percent progress. Downloads through one downloader are sequential.
class Downloader {
public:
    using FailureList = DownloadException::FailureList;
    using UrlList = std::shared_ptr<const std::vector<std::string>>;

    static const Platform::Runtime::TimeSpan DefaultInactivityTimeout;  // 60 s
    static const Platform::Runtime::TimeSpan ConnectTimeout;            // 30 s
    static const std::string DefaultPrimaryBaseUrl;                     // the primary download host
    // The most a download can hold in memory.
    static constexpr int64_t MaxInMemoryLength = INT32_MAX;

    // No argument is validated. inactivityTimeout: the longest any single network step may take.
    Downloader(std::string productFolder, std::string packageName, std::string channel,
               std::shared_ptr<IDownloadEventHandler> downloadEventHandler,
               Platform::Runtime::TimeSpan inactivityTimeout = DefaultInactivityTimeout);
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    const std::string& ProductFolder() const { return productFolder_; }
    const std::string& PackageName() const { return packageName_; }
    const std::string& Channel() const { return channel_; }
    const std::shared_ptr<IDownloadEventHandler>& DownloadEventHandler() const { return downloadEventHandler_; }
    Platform::Runtime::TimeSpan InactivityTimeout() const { return inactivityTimeout_; }

    // The first base URL: scheme and host, no trailing "/". Another host can be set (a test
    // server, say) before downloading.
    const std::string& PrimaryBaseUrl() const { return primaryBaseUrl_; }
    void SetPrimaryBaseUrl(std::string baseUrl) { primaryBaseUrl_ = std::move(baseUrl); }
    // The base URLs after the primary one, in their order; set by the creator.
    const UrlList& FallbackBaseUrls() const { return fallbackBaseUrls_; }
    void SetFallbackBaseUrls(UrlList baseUrls);
    // A new list: the primary base URL, then the fallbacks.
    std::vector<std::string> BaseUrls() const;

    // ProductFolder/Channel/PackageName.qnpkg
    std::string PackagePath() const;
    // ProductFolder/Channel/Quillnote.releaseInfo
    std::string ReleaseInfoPath() const;

    // Both describe the last successful download: the base URL that served it, and the
    // failures met before it (a new list each time).
    const std::optional<std::string>& ServedBaseUrl() const { return servedBaseUrl_; }
    const FailureList& Failures() const { return failures_; }

    // The file at base URL + "/" + relativePath, whole, in a memory stream positioned at its
    // start; null when the download was cancelled. expectedSha256: hexadecimal in either case.
    // DownloadException when no base URL delivered it.
    std::shared_ptr<Platform::Runtime::MemoryStream> DownloadFromBaseUrls(const std::string& relativePath,
                                                                          const std::optional<std::string>& expectedSha256);

    // The client every download uses, made at first use over CreateDefaultHandler.
    static std::shared_ptr<Platform::Http::HttpClient> Client();
    // Later downloads go through a new client over the handler; the previous client is dropped
    // without being disposed. MissingArgumentException "handler" for null.
    static void UseHandler(std::shared_ptr<Platform::Http::HttpMessageHandler> handler);
    // A socket handler with ConnectTimeout and the system's proxy; everything else as the
    // handler's defaults.
    static std::shared_ptr<Platform::Http::HttpMessageHandler> CreateDefaultHandler();
    // A client that owns the handler and has no overall time-out.
    static std::shared_ptr<Platform::Http::HttpClient> CreateHttpClient(
        std::shared_ptr<Platform::Http::HttpMessageHandler> handler);

private:
    struct Outcome {
        std::shared_ptr<Platform::Runtime::MemoryStream> stream;
        std::exception_ptr error;
        bool served = false;
    };

    Outcome TryDownload(const std::string& url, const std::optional<std::string>& expectedSha256, int attempts);
    Outcome DownloadWithRetry(const std::string& url, int attempts);
    std::shared_ptr<Platform::Runtime::MemoryStream> DownloadOnce(const std::string& url, bool& served);
    // Runs one network step; TimeoutException "Nothing received for <seconds> s" when it takes
    // longer than the inactivity time-out.
    template <typename T>
    T WithinInactivityTimeout(const std::function<Platform::Runtime::Task<T>(Platform::Runtime::CancellationToken)>& operation);
    bool IsCancelling() const;

    mutable std::mutex lock_;
    std::string productFolder_;
    std::string packageName_;
    std::string channel_;
    std::shared_ptr<IDownloadEventHandler> downloadEventHandler_;
    std::optional<std::string> preferredBaseUrl_;
    std::string primaryBaseUrl_ = DefaultPrimaryBaseUrl;
    UrlList fallbackBaseUrls_;
    std::optional<std::string> servedBaseUrl_;
    FailureList failures_;
    bool cancelling_ = false;
    Platform::Runtime::TimeSpan inactivityTimeout_;
};

}  // namespace Quillnote::Updater

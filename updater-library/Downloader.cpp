/*
 * Downloads a file into memory for the updater, trying each base URL in turn. DownloadFromBaseUrls
 * orders the hosts and collects failures, and TryDownload adds the optional SHA-256 check.
 * DownloadWithRetry repeats a failed request only while no body bytes have arrived. DownloadOnce
 * streams the body in 8192-byte reads and reports whole percents. Each network step runs under its
 * own inactivity limit through WithinInactivityTimeout, and all downloaders share one process-wide
 * HttpClient that UseHandler swaps under a mutex.
 */
#include "updater-library/Downloader.h"

#include "platform/cfnetwork/SystemWebProxy.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketsHttpHandler.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Hashing.h"
#include "platform/runtime/ScopeExit.h"
#include "platform/runtime/Text.h"

#include <algorithm>

namespace Quillnote::Updater {

using namespace Platform::Runtime;
using namespace Platform::Http;

const TimeSpan Downloader::DefaultInactivityTimeout = TimeSpan::FromSeconds(60);
const TimeSpan Downloader::ConnectTimeout = TimeSpan::FromSeconds(30);
const std::string Downloader::DefaultPrimaryBaseUrl = "https://download.quillnote.com";

namespace {

// Bytes asked for per read, so each chunk written to memory is at most this size.
constexpr int kReadSize = 8192;

// The process-wide client; never disposed, so that it can serve until the process ends.
struct SharedClient {
    std::mutex mutex;
    std::shared_ptr<HttpClient> client;
};

SharedClient& Shared() {
    // Built on the first call. The pointer is never deleted, so the client is not torn down during
    // static destruction.
    static SharedClient* shared = [] {
        auto* created = new SharedClient();
        created->client = Downloader::CreateHttpClient(Downloader::CreateDefaultHandler());
        return created;
    }();
    return *shared;
}

}  // namespace

Downloader::Downloader(std::string productFolder, std::string packageName, std::string channel,
                       std::shared_ptr<IDownloadEventHandler> downloadEventHandler, TimeSpan inactivityTimeout)
    : productFolder_(std::move(productFolder)),
      packageName_(std::move(packageName)),
      channel_(std::move(channel)),
      downloadEventHandler_(std::move(downloadEventHandler)),
      fallbackBaseUrls_(std::make_shared<const std::vector<std::string>>()),
      failures_(std::make_shared<const std::vector<DownloadFailure>>()),
      inactivityTimeout_(inactivityTimeout) {}

void Downloader::SetFallbackBaseUrls(UrlList baseUrls) {
    // A null list becomes an empty one, which keeps fallbackBaseUrls_ from ever being null.
    fallbackBaseUrls_ = baseUrls ? std::move(baseUrls) : std::make_shared<const std::vector<std::string>>();
}

std::vector<std::string> Downloader::BaseUrls() const {
    // The primary always comes first, so the list is never empty.
    std::vector<std::string> baseUrls{primaryBaseUrl_};
    baseUrls.insert(baseUrls.end(), fallbackBaseUrls_->begin(), fallbackBaseUrls_->end());
    return baseUrls;
}

std::string Downloader::PackagePath() const { return productFolder_ + "/" + channel_ + "/" + packageName_ + ".qnpkg"; }

std::string Downloader::ReleaseInfoPath() const { return productFolder_ + "/" + channel_ + "/Quillnote.releaseInfo"; }

std::shared_ptr<MemoryStream> Downloader::DownloadFromBaseUrls(const std::string& relativePath,
                                                               const std::optional<std::string>& expectedSha256) {
    // A fresh list for each call. failures_ is replaced only when this download succeeds, so a
    // failed call leaves the record of the previous one.
    auto failures = std::make_shared<std::vector<DownloadFailure>>();
    // With base URLs A, B and C, and C preferred, the order becomes C, A, B.
    auto baseUrls = BaseUrls();
    // The base URL that served last goes first; the others keep their order.
    if (preferredBaseUrl_)
        std::stable_partition(baseUrls.begin(), baseUrls.end(), [&](const std::string& url) { return url == *preferredBaseUrl_; });
    // A lone base URL gets a second attempt. With several, each gets one attempt and the next host
    // stands in for the retry.
    int attempts = baseUrls.size() == 1 ? 2 : 1;
    for (const auto& baseUrl : baseUrls) {
        std::string url = baseUrl + "/" + relativePath;
        Outcome outcome = TryDownload(url, expectedSha256, attempts);
        if (outcome.error) {
            // One entry per base URL, holding its last error.
            failures->emplace_back(url, outcome.error);
            // Once its body had begun, a base URL ends the download.
            if (outcome.served) break;
            continue;
        }
        // No stream and no error means the download was cancelled: null is returned, and the
        // served and failure records stay as they were.
        if (!outcome.stream) return nullptr;
        servedBaseUrl_ = baseUrl;
        preferredBaseUrl_ = baseUrl;
        failures_ = failures;
        return outcome.stream;
    }
    // Reached only after each base URL tried has added a failure, so the list is never empty here.
    throw DownloadException(failures);
}

Downloader::Outcome Downloader::TryDownload(const std::string& url, const std::optional<std::string>& expectedSha256,
                                            int attempts) {
    Outcome outcome = DownloadWithRetry(url, attempts);
    if (!outcome.stream) return outcome;
    // The writes left the position at the end, so it is rewound before hashing and for the caller.
    outcome.stream->SetPosition(0);
    if (!expectedSha256) return {outcome.stream, nullptr, true};
    std::string actual = Sha256Hex(outcome.stream->Data(), static_cast<size_t>(outcome.stream->Length()));
    // Hex digests are compared without regard to case, so an upper- or lower-case expected value
    // both match.
    if (Platform::Runtime::Text::EqualsIgnoringCase(actual, *expectedSha256)) {
        outcome.stream->SetPosition(0);
        return {outcome.stream, nullptr, true};
    }
    outcome.stream->Dispose();
    // served is set so that a checksum mismatch ends the download instead of moving on to the next
    // base URL.
    return {nullptr, std::make_exception_ptr(InvalidDataException("Checksum mismatch")), true};
}

Downloader::Outcome Downloader::DownloadWithRetry(const std::string& url, int attempts) {
    int attempt = 1;
    // Cancelled before starting: the outcome has neither stream nor error, which the caller reads
    // as cancellation.
    if (IsCancelling()) return {};
    for (;;) {
        bool served = false;
        try {
            auto stream = DownloadOnce(url, served);
            return {stream, nullptr, served};
        } catch (...) {
            auto error = std::current_exception();
            // An error raised while cancelling is reported as cancellation, not as a failure.
            if (IsCancelling()) return {nullptr, nullptr, served};
            // There is no retry once body bytes have arrived, or when attempts run out. With
            // attempts of 2, the first failure is retried and the second is returned.
            if (served || attempt >= attempts) return {nullptr, error, served};
            ++attempt;
            if (IsCancelling()) return {};
        }
    }
}

std::shared_ptr<MemoryStream> Downloader::DownloadOnce(const std::string& url, bool& served) {
    std::shared_ptr<HttpRequestMessage> request;
    std::shared_ptr<HttpResponseMessage> response;
    std::shared_ptr<Stream> body;
    // Released in reverse order of creation, on every path.
    ScopeExit release([&] {
        if (body) body->Dispose();
        if (response) response->Dispose();
        if (request) request->Dispose();
    });

    request = std::make_shared<HttpRequestMessage>(HttpMethod::Get(), url);
    auto client = Client();
    // ResponseHeadersRead returns once the headers are in, leaving the body to be streamed under
    // its own per-read limit.
    response = WithinInactivityTimeout<std::shared_ptr<HttpResponseMessage>>(
        [&](CancellationToken token) { return client->SendAsync(request, HttpCompletionOption::ResponseHeadersRead, token); });
    // A non-success status throws here, before any byte is read, so served stays false and the URL
    // may be tried again.
    response->EnsureSuccessStatusCode();
    auto content = response->Content();
    body = WithinInactivityTimeout<std::shared_ptr<Stream>>([&](CancellationToken token) { return content->ReadAsStreamAsync(token); });

    // A missing Content-Length becomes -1. That passes the limit check and turns progress off.
    int64_t total = content->ContentLength().value_or(-1);
    if (total > MaxInMemoryLength)
        throw InvalidDataException("The download announces " + std::to_string(total) + " bytes, more than the " +
                                   std::to_string(MaxInMemoryLength) + " bytes it can hold in memory.");
    // The memory stream is created with the announced length when it is at least 1, and with 0
    // otherwise. The shorterThanAnnounced case shows the stream's length still follows the bytes
    // actually received.
    auto memory = std::make_shared<MemoryStream>(total >= 1 ? total : 0);
    std::vector<uint8_t> buffer(kReadSize);
    int64_t received = 0;
    int lastPercent = 0;
    for (;;) {
        int count = WithinInactivityTimeout<int>(
            [&](CancellationToken token) { return body->ReadAsync(buffer.data(), kReadSize, token); });
        // A count of 0 marks the end of the body.
        if (count <= 0) break;
        // From the first byte on, a failure is final: DownloadWithRetry stops retrying and
        // DownloadFromBaseUrls stops trying other hosts.
        served = true;
        received += count;
        // Checked against the running total, so a body that announced no length, or too little, is
        // still capped.
        if (received > MaxInMemoryLength)
            throw InvalidDataException("The download has sent " + std::to_string(received) + " bytes, more than the " +
                                       std::to_string(MaxInMemoryLength) + " bytes it can hold in memory.");
        memory->Write(buffer.data(), count);
        // Polled after each chunk. A cancelled download returns null, which carries no error up
        // the chain.
        if (IsCancelling()) {
            memory->Dispose();
            return nullptr;
        }
        // No progress is reported without a positive announced length, which also keeps the
        // division below away from zero.
        if (total <= 0) continue;
        // For example, 8192 received of 10000 gives 81.92, which is truncated to 81.
        double exact = static_cast<double>(received) * 100.0 / static_cast<double>(total);
        // A body longer than announced holds at 100: the listener shows a whole percent up to 100.
        int percent = exact >= 100.0 ? 100 : static_cast<int>(exact);
        // Only a change of whole percent is reported. lastPercent starts at 0, so 0 is never sent,
        // and a capped 100 is sent once.
        if (percent == lastPercent) continue;
        lastPercent = percent;
        if (downloadEventHandler_) downloadEventHandler_->ProgressChanged(percent);
    }
    // A success without a body (a 204, say) is no package: the next host may have one.
    if (received == 0) throw HttpRequestException("The server returned an empty response.");
    return memory;
}

// Each call arms a fresh source, so the limit bounds one step and not the whole download: a body
// whose reads keep arriving never times out.
template <typename T>
T Downloader::WithinInactivityTimeout(const std::function<Task<T>(CancellationToken)>& operation) {
    // Armed before the step starts: a step may wait inside the call before it hands back its task.
    CancellationTokenSource source(inactivityTimeout_);
    try {
        return operation(source.Token()).Get();
    } catch (const OperationCanceledException&) {
        // A cancellation that did not come from this step's source is passed on unchanged.
        if (!source.IsCancellationRequested()) throw;
        // The step's cancellation becomes the inner error; a 200 ms limit gives "Nothing received
        // for 0.2 s".
        throw TimeoutException("Nothing received for " + FormatSecondsUpTo3Decimals(inactivityTimeout_) + " s",
                               std::current_exception());
    }
}

bool Downloader::IsCancelling() const {
    std::lock_guard guard(lock_);
    return cancelling_;
}

// The caller keeps its own reference, so a later UseHandler does not change the client that a
// running download holds.
std::shared_ptr<HttpClient> Downloader::Client() {
    auto& shared = Shared();
    std::lock_guard guard(shared.mutex);
    return shared.client;
}

void Downloader::UseHandler(std::shared_ptr<HttpMessageHandler> handler) {
    if (!handler) throw MissingArgumentException("handler");
    // The client is built before the lock is taken, so the lock covers only the swap.
    auto client = CreateHttpClient(std::move(handler));
    auto& shared = Shared();
    std::shared_ptr<HttpClient> previous;
    {
        std::lock_guard guard(shared.mutex);
        previous = std::exchange(shared.client, client);
    }
    // Not disposed here: a download under way keeps the client it started with, and the last
    // holder releases it (outside the lock, as that ends its handler).
}

std::shared_ptr<HttpMessageHandler> Downloader::CreateDefaultHandler() {
    auto handler = std::make_shared<SocketsHttpHandler>();
    handler->SetConnectTimeout(ConnectTimeout);
    handler->SetProxy(std::make_shared<Platform::CFNetwork::SystemWebProxy>());
    return handler;
}

std::shared_ptr<HttpClient> Downloader::CreateHttpClient(std::shared_ptr<HttpMessageHandler> handler) {
    auto client = std::make_shared<HttpClient>(std::move(handler), true);
    // No overall time-out, so a long download is bounded only by the per-step inactivity limit.
    client->SetTimeout(TimeSpan::Infinite);
    return client;
}

}  // namespace Quillnote::Updater

#pragma once

#include "platform/sentry/HttpTransportResult.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Sentry {

// POSTs over libcurl (HTTP/HTTPS, system CA store, gzip/deflate/br responses decoded).
// One request at a time from one thread; Abort may come from any thread.
class HttpTransport {
public:
    struct Settings {
        std::chrono::nanoseconds ConnectTimeout = std::chrono::seconds(15);
        std::chrono::nanoseconds RequestTimeout = std::chrono::seconds(30);
        // None: $CURL_CA_BUNDLE, then $SSL_CERT_FILE, then libcurl's default store.
        std::optional<std::string> CaBundlePath;
    };

    static constexpr std::size_t MaxResponseBody = 64 * 1024;

    explicit HttpTransport(Settings settings);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // headers: "Name: value" lines. Never throws; failures come back in HttpTransportResult::Error.
    HttpTransportResult Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body);

    // Ends the request in progress at once and makes every later one fail. Thread-safe.
    void Abort();

private:
    HttpTransportResult Perform(const std::string& url, const std::vector<std::string>& headers, const std::string& body);

    Settings settings_;
    void* multi_ = nullptr;  // CURLM*
    void* easy_ = nullptr;   // CURL*
    std::atomic<bool> aborted_{false};
};

}  // namespace Platform::Sentry

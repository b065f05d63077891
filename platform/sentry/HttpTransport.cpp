/*
 * Sends POST requests through libcurl's multi interface, reusing one easy handle that every call
 * resets before and after use. Perform sets the options and points the body and header callbacks
 * at a fresh HttpTransportResult. It then drives the transfer in a loop that waits at most a
 * second per round and ends early once Abort sets the flag and wakes the wait. Any failure leaves
 * only Error set, with status, headers and body cleared.
 */
#include "platform/sentry/HttpTransport.h"

#include "platform/runtime/Environment.h"
#include "platform/sentry/SdkInfo.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace Platform::Sentry {

namespace {
// Keeps at most MaxResponseBody bytes yet reports the whole chunk as taken, since returning fewer
// makes libcurl fail the transfer; with 60 KiB kept and 8 KiB arriving, 4 KiB is appended.
size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* response = static_cast<HttpTransportResult*>(context);
    size_t bytes = size * count;
    size_t room = HttpTransport::MaxResponseBody - std::min(response->Body.size(), HttpTransport::MaxResponseBody);
    response->Body.append(data, std::min(bytes, room));
    return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* response = static_cast<HttpTransportResult*>(context);
    size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        response->Headers.clear();  // a new response (after 1xx) starts afresh
        return bytes;
    }
    auto colon = line.find(':');
    // The blank line that ends the headers, and any other line without a colon, is ignored.
    if (colon == std::string::npos) return bytes;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    // A value of only blanks finds no position, and erasing up to npos leaves it empty.
    value.erase(0, value.find_first_not_of(" \t"));
    auto [it, inserted] = response->Headers.emplace(name, value);
    if (!inserted) it->second += ", " + value;
    return bytes;
}

// Clamped to between 1 ms and a day, since 0 would mean no timeout to libcurl; 400 microseconds
// becomes 1 ms.
long Milliseconds(std::chrono::nanoseconds duration) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<long>(std::clamp<long long>(ms, 1, 24LL * 3600 * 1000));
}

std::optional<std::string> CaBundle(const std::optional<std::string>& configured) {
    if (configured && !configured->empty()) return configured;
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        std::optional<std::string> value = Platform::Runtime::Environment::GetVariable(name);
        if (value && !value->empty()) return value;
    }
    return std::nullopt;
}
}  // namespace

HttpTransport::HttpTransport(Settings settings) : settings_(std::move(settings)) {
    static std::once_flag initialised;
    // curl_global_init is not thread-safe, so call_once runs it once for the process, before any
    // handle is made.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    // Either handle may be null here; Perform then fails every request rather than using it.
    easy_ = curl_easy_init();
}

HttpTransport::~HttpTransport() {
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
}

void HttpTransport::Abort() {
    aborted_ = true;
    if (multi_) curl_multi_wakeup(multi_);
}

HttpTransportResult HttpTransport::Post(const std::string& url, const std::vector<std::string>& headers,
                                 const std::string& body) {
    try {
        // Catching everything keeps Post from throwing, for instance when building a string
        // throws.
        return Perform(url, headers, body);
    } catch (...) {
        HttpTransportResult response;
        response.Error = "request failed";
        return response;
    }
}

HttpTransportResult HttpTransport::Perform(const std::string& url, const std::vector<std::string>& headers,
                                    const std::string& body) {
    HttpTransportResult response;
    if (aborted_) {
        response.Error = "aborted";
        return response;
    }
    if (!multi_ || !easy_) {
        response.Error = "libcurl could not be initialised";
        return response;
    }

    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    for (const std::string& header : headers) headerList = curl_slist_append(headerList, header.c_str());
    headerList = curl_slist_append(headerList, "Expect:");  // no 100-continue round trip

    CURL* easy = easy_;
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from raising signals, which it would otherwise use for timeouts in name
    // resolution.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl reads the body through this pointer without copying it, which holds because the
    // transfer finishes before Perform returns.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, SdkInfo::ClientName().c_str());
    // Empty: every encoding this libcurl decodes (gzip, deflate, br...).
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(settings_.ConnectTimeout));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, Milliseconds(settings_.RequestTimeout));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    std::optional<std::string> caBundle = CaBundle(settings_.CaBundlePath);
    if (caBundle) curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle->c_str());

    bool done = false;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
        // The multi interface lets Abort wake the wait at once (curl_multi_wakeup).
        while (!aborted_) {
            int running = 0;
            if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                    done = true;
                }
            }
            // Ends when this handle reports done, or when nothing is running yet no done message
            // came, which is then reported as incomplete.
            if (done || running == 0) break;
            // Waits up to one second for socket activity; Abort's wakeup ends the wait at once so
            // the flag is checked again.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Removing the handle lets the next Post add the same easy handle again.
        curl_multi_remove_handle(multi_, easy);
    }

    if (!done) {
        response.Error = aborted_ ? "aborted" : "transfer did not complete";
    } else if (result != CURLE_OK) {
        response.Error = errorText[0] ? errorText : curl_easy_strerror(result);
    } else {
        // The status is read only after a completed transfer; a failed one keeps 0.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.Status);
    }
    // The handle must not keep pointers to this call's buffers and header list.
    curl_easy_reset(easy);
    curl_slist_free_all(headerList);
    // Partial headers or body from a failed transfer are dropped, so a nonzero Status always comes
    // with an empty Error.
    if (!response.Error.empty()) {
        response.Status = 0;
        response.Headers.clear();
        response.Body.clear();
    }
    return response;
}

}  // namespace Platform::Sentry

#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace Platform::Sentry {

struct SentryOptions {
    // https://PUBLIC_KEY[:SECRET]@HOST[:PORT][/PATH]/PROJECT_ID. Empty or malformed: the client is disabled.
    std::string Dsn;
    // None: "production".
    std::optional<std::string> Environment;
    // None: the executable's file name, "@" and the version stamped on the build.
    std::optional<std::string> Release;
    // Sends a release-health session when the client starts and its end when it closes.
    bool AutoSessionTracking = false;
    // One scope shared by every thread; otherwise each thread has its own.
    bool IsGlobalModeEnabled = false;
    // Sent as server_name when set.
    std::optional<std::string> ServerName;

    // How long closing waits for pending reports.
    std::chrono::nanoseconds ShutdownTimeout = std::chrono::seconds(2);
    // Reports waiting to be sent; beyond it new reports are dropped.
    std::size_t MaxQueueItems = 30;
    std::size_t MaxBreadcrumbs = 100;

    // CA bundle for HTTPS. None: $CURL_CA_BUNDLE, then $SSL_CERT_FILE, then the system store.
    std::optional<std::string> CaBundlePath;
    std::chrono::nanoseconds ConnectTimeout = std::chrono::seconds(15);
    std::chrono::nanoseconds RequestTimeout = std::chrono::seconds(30);

    // Sees each event as it is about to be sent (on the sending thread) and may change
    // it; returning false drops it.
    std::function<bool(nlohmann::ordered_json& event)> BeforeSend;
};

}  // namespace Platform::Sentry

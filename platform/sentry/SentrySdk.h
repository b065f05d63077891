#pragma once

#include "platform/runtime/TimeSpan.h"
#include "platform/sentry/Scope.h"
#include "platform/sentry/SentryHandle.h"
#include "platform/sentry/SentryLevel.h"
#include "platform/sentry/SentryOptions.h"

#include <chrono>
#include <exception>
#include <string>

namespace Platform::Sentry {

// The process's error-reporting client. Every operation may be called from any thread,
// never throws, and does nothing while no client is started (before Init, after Close,
// or after Init with an empty or malformed DSN). Reports are queued and sent by a
// background thread; only Flush and Close wait, each within its limit.
class SentrySdk {
public:
    SentrySdk() = delete;

    // Starts the client; a client started earlier is closed first. Keep the handle:
    // ending it closes the client.
    [[nodiscard]] static SentryHandle Init(SentryOptions options);
    static bool IsEnabled();

    // Runs the callback at once, on the calling thread, on the current scope.
    static void ConfigureScope(const ScopeCallback& callback);
    static void AddBreadcrumb(std::string message, std::string category = {},
                              SentryLevel level = SentryLevel::Info);

    // The callback sets what belongs to this report alone (on a copy of the scope).
    // Result: the event id (32 hex digits), or empty when nothing was queued.
    static std::string CaptureMessage(std::string message, SentryLevel level = SentryLevel::Info,
                                      const ScopeCallback& callback = {});
    static std::string CaptureException(std::exception_ptr error, const ScopeCallback& callback = {});

    // True when everything queued before the call was handled within the limit.
    static bool Flush(std::chrono::nanoseconds timeout);
    // TimeSpan::Infinite waits as long as the client ever waits (a day).
    static bool Flush(Platform::Runtime::TimeSpan timeout);
    // Closes the current client (waiting at most its ShutdownTimeout).
    static void Close();
};

}  // namespace Platform::Sentry

#pragma once

#include "platform/sentry/BackgroundWorker.h"
#include "platform/sentry/Dsn.h"
#include "platform/sentry/Scope.h"
#include "platform/sentry/SentryEvent.h"
#include "platform/sentry/SentryLevel.h"
#include "platform/sentry/SentryOptions.h"
#include "platform/sentry/Session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Platform::Sentry {

class ReportSender;

// One started client: its scope, its release-health session and its sender. The static
// SentrySdk forwards to the current one. Every member is thread-safe; after Close every
// operation does nothing.
class SentryClient {
public:
    // Starts the sending thread and, with session tracking, queues the session's start.
    SentryClient(SentryOptions options, Dsn dsn);
    ~SentryClient();  // Close
    SentryClient(const SentryClient&) = delete;
    SentryClient& operator=(const SentryClient&) = delete;

    // Runs the callback at once on the calling thread, on the scope of this thread (the
    // one scope of the process in global mode). The scope stays locked meanwhile.
    void ConfigureScope(const ScopeCallback& callback);
    void AddBreadcrumb(std::string message, std::string category, SentryLevel level);

    // Queue one report. The callback works on a copy of the scope for this report only.
    // Result: the event id, or empty when nothing was queued (closed, queue full).
    std::string CaptureMessage(std::string message, SentryLevel level, const ScopeCallback& callback);
    std::string CaptureException(std::exception_ptr error, const ScopeCallback& callback);

    bool Flush(std::chrono::nanoseconds timeout);
    // Ends the session, gives pending reports up to ShutdownTimeout, then stops.
    void Close();
    bool IsClosed() const noexcept { return closed_.load(); }

    const std::string& Release() const noexcept { return release_; }
    const std::string& Environment() const noexcept { return environment_; }

    // The executable's file name, "@" and the version stamped on the build.
    static std::string DefaultRelease();

private:
    std::string Capture(SentryEvent event, const ScopeCallback& callback, bool countsAsError);
    Scope& CurrentScope();  // with scopeMutex_ held

    const uint64_t id_;
    SentryOptions options_;
    std::string release_;
    std::string environment_;
    std::recursive_mutex scopeMutex_;  // recursive: a callback may call back into the client
    Scope globalScope_;
    std::mutex sessionMutex_;
    std::optional<Session> session_;
    std::atomic<bool> closed_{false};
    std::shared_ptr<ReportSender> sender_;
    std::unique_ptr<BackgroundWorker> worker_;
};

}  // namespace Platform::Sentry

#include "platform/sentry/SentryClient.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Path.h"
#include "platform/sentry/ReportSender.h"
#include "platform/sentry/SentryId.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#ifndef QUILLNOTE_SENTRY_RELEASE_VERSION
#define QUILLNOTE_SENTRY_RELEASE_VERSION "0.0.0"
#endif

namespace Platform::Sentry {

namespace {
std::atomic<uint64_t> nextClientId{1};
constexpr const char* DefaultEnvironment = "production";
}  // namespace

SentryClient::SentryClient(SentryOptions options, Dsn dsn)
    : id_(nextClientId++),
      options_(std::move(options)),
      release_(options_.Release ? *options_.Release : DefaultRelease()),
      environment_(options_.Environment.value_or(DefaultEnvironment)),
      globalScope_(options_.MaxBreadcrumbs) {
    HttpTransport::Settings settings{options_.ConnectTimeout, options_.RequestTimeout, options_.CaBundlePath};
    sender_ = std::make_shared<ReportSender>(std::move(dsn), std::move(settings), options_.BeforeSend);
    worker_ = std::make_unique<BackgroundWorker>(
        options_.MaxQueueItems, [sender = sender_](Report report) { sender->Send(std::move(report)); },
        [sender = sender_] { sender->Abort(); });

    // The service ignores sessions without a release.
    if (options_.AutoSessionTracking && !release_.empty()) {
        auto now = std::chrono::system_clock::now();
        std::lock_guard lock(sessionMutex_);
        session_.emplace(release_, environment_, now);
        worker_->Enqueue(Report{std::nullopt, session_->TakeUpdate(now)}, true);
    }
}

SentryClient::~SentryClient() { Close(); }

Scope& SentryClient::CurrentScope() {
    if (options_.IsGlobalModeEnabled) return globalScope_;
    // Keyed by client id, so a later client on this thread starts with a fresh scope.
    thread_local std::unordered_map<uint64_t, Scope> scopes;
    return scopes.try_emplace(id_, options_.MaxBreadcrumbs).first->second;
}

void SentryClient::ConfigureScope(const ScopeCallback& callback) {
    if (closed_ || !callback) return;
    std::lock_guard lock(scopeMutex_);
    try {
        callback(CurrentScope());
    } catch (...) {
        // The caller's own error; reporting must not turn it into a failure of the program.
    }
}

void SentryClient::AddBreadcrumb(std::string message, std::string category, SentryLevel level) {
    if (closed_) return;
    std::lock_guard lock(scopeMutex_);
    CurrentScope().AddBreadcrumb(std::move(message), std::move(category), level);
}

std::string SentryClient::CaptureMessage(std::string message, SentryLevel level, const ScopeCallback& callback) {
    SentryEvent event;
    event.Level = level;
    event.Message = std::move(message);
    return Capture(std::move(event), callback, false);
}

std::string SentryClient::CaptureException(std::exception_ptr error, const ScopeCallback& callback) {
    if (!error) return {};
    SentryEvent event;
    event.Level = SentryLevel::Error;
    event.Error = std::move(error);
    return Capture(std::move(event), callback, true);
}

std::string SentryClient::Capture(SentryEvent event, const ScopeCallback& callback, bool countsAsError) {
    if (closed_) return {};
    auto now = std::chrono::system_clock::now();
    event.EventId = SentryId::NewEventId();
    event.Timestamp = now;
    event.Release = release_;
    event.Environment = environment_;
    event.ServerName = options_.ServerName;
    {
        std::lock_guard lock(scopeMutex_);
        event.EventScope = CurrentScope();
    }
    if (callback) {
        try {
            callback(event.EventScope);
        } catch (...) {
            // Whatever the callback set before failing stays on this report.
        }
    }

    Report report;
    if (countsAsError) {
        std::lock_guard lock(sessionMutex_);
        // The first error is told at once, so an errored run shows even if the end never arrives.
        if (session_ && session_->ReportError()) report.SessionUpdate = session_->TakeUpdate(now);
    }
    std::string id = event.EventId;
    report.Event = std::move(event);
    return worker_->Enqueue(std::move(report)) ? id : std::string{};
}

bool SentryClient::Flush(std::chrono::nanoseconds timeout) {
    if (closed_) return true;
    return worker_->Flush(timeout);
}

void SentryClient::Close() {
    if (closed_.exchange(true)) return;
    {
        std::lock_guard lock(sessionMutex_);
        if (session_) {
            auto now = std::chrono::system_clock::now();
            session_->End(now);
            worker_->Enqueue(Report{std::nullopt, session_->TakeUpdate(now)}, true);
        }
    }
    // Half of the time for naming an error's stack frames at most, the rest to send it without.
    const auto limit = std::clamp<std::chrono::nanoseconds>(options_.ShutdownTimeout, {}, std::chrono::hours(24));
    sender_->LimitNaming(ReportSender::Clock::now() + limit / 2);
    worker_->Shutdown(options_.ShutdownTimeout);
}

std::string SentryClient::DefaultRelease() {
    std::string name = "quillnote";
    try {
        name = Platform::Runtime::Path::GetFileName(Platform::Runtime::Environment::ProcessPath());
    } catch (const std::exception&) {
        // The executable's path cannot be read: the release keeps the product's name.
    }
    return name + "@" + QUILLNOTE_SENTRY_RELEASE_VERSION;
}

}  // namespace Platform::Sentry

#include "platform/sentry/SentrySdk.h"

#include "platform/sentry/Dsn.h"
#include "platform/sentry/SentryClient.h"

#include <mutex>

namespace Platform::Sentry {

namespace {
struct CurrentClient {
    std::mutex mutex;
    std::shared_ptr<SentryClient> client;
};

// Never destroyed: a handle in static storage closes its client during static destruction,
// and other threads may still report while the process exits.
CurrentClient& Global() {
    static auto* current = new CurrentClient();
    return *current;
}
}  // namespace

std::shared_ptr<SentryClient> SentrySdk::Current() {
    std::lock_guard lock(Global().mutex);
    return Global().client;
}

SentryHandle SentrySdk::Init(SentryOptions options) {
    std::shared_ptr<SentryClient> client;
    try {
        if (std::optional<Dsn> dsn = Dsn::Parse(options.Dsn))
            client = std::make_shared<SentryClient>(std::move(options), std::move(*dsn));
    } catch (...) {
        client.reset();  // no client: reporting stays off, the program goes on
    }
    std::shared_ptr<SentryClient> previous;
    {
        std::lock_guard lock(Global().mutex);
        previous = std::exchange(Global().client, client);
    }
    if (previous) previous->Close();
    return SentryHandle(std::move(client));
}

bool SentrySdk::IsEnabled() {
    auto client = Current();
    return client && !client->IsClosed();
}

void SentrySdk::ConfigureScope(const ScopeCallback& callback) {
    try {
        if (auto client = Current()) client->ConfigureScope(callback);
    } catch (...) {
    }
}

void SentrySdk::AddBreadcrumb(std::string message, std::string category, SentryLevel level) {
    try {
        if (auto client = Current()) client->AddBreadcrumb(std::move(message), std::move(category), level);
    } catch (...) {
    }
}

std::string SentrySdk::CaptureMessage(std::string message, SentryLevel level, const ScopeCallback& callback) {
    try {
        if (auto client = Current()) return client->CaptureMessage(std::move(message), level, callback);
    } catch (...) {
    }
    return {};
}

std::string SentrySdk::CaptureException(std::exception_ptr error, const ScopeCallback& callback) {
    try {
        if (auto client = Current()) return client->CaptureException(std::move(error), callback);
    } catch (...) {
    }
    return {};
}

bool SentrySdk::Flush(std::chrono::nanoseconds timeout) {
    try {
        auto client = Current();
        return !client || client->Flush(timeout);
    } catch (...) {
        return false;
    }
}

bool SentrySdk::Flush(Platform::Runtime::TimeSpan timeout) {
    if (timeout == Platform::Runtime::TimeSpan::Infinite) return Flush(std::chrono::hours(24));
    return Flush(timeout.ToChrono());
}

void SentrySdk::Close() {
    std::shared_ptr<SentryClient> client;
    {
        std::lock_guard lock(Global().mutex);
        client = std::move(Global().client);
    }
    CloseClient(client);
}

void SentrySdk::CloseClient(const std::shared_ptr<SentryClient>& client) noexcept {
    if (!client) return;
    try {
        {
            std::lock_guard lock(Global().mutex);
            if (Global().client == client) Global().client.reset();
        }
        client->Close();
    } catch (...) {
    }
}

}  // namespace Platform::Sentry

/*
 * Routes each static call to the client held by CurrentClient, so reporting works only between a
 * successful Init and Close. Init parses the DSN, builds a SentryClient, installs it and closes
 * the client it replaces; Close installs nullptr and closes the one removed. Most forwarding calls
 * catch every exception, returning an empty event id or false instead, so a reporting failure
 * never reaches the caller.
 */
#include "platform/sentry/SentrySdk.h"

#include "platform/sentry/CurrentClient.h"
#include "platform/sentry/Dsn.h"
#include "platform/sentry/SentryClient.h"

#include <utility>

namespace Platform::Sentry {

SentryHandle SentrySdk::Init(SentryOptions options) {
    std::shared_ptr<SentryClient> client;
    try {
        // An empty or malformed DSN makes Parse return nothing and leaves client null.
        if (std::optional<Dsn> dsn = Dsn::Parse(options.Dsn))
            client = std::make_shared<SentryClient>(std::move(options), std::move(*dsn));
    } catch (...) {
        client.reset();  // no client: reporting stays off, the program goes on
    }
    // The exchange runs even when client is null, so a failed Init still ends the earlier client.
    if (auto previous = CurrentClient::Exchange(client)) previous->Close();
    return SentryHandle(std::move(client));
}

bool SentrySdk::IsEnabled() {
    auto client = CurrentClient::Get();
    return client && !client->IsClosed();
}

void SentrySdk::ConfigureScope(const ScopeCallback& callback) {
    try {
        if (auto client = CurrentClient::Get()) client->ConfigureScope(callback);
    } catch (...) {
    }
}

void SentrySdk::AddBreadcrumb(std::string message, std::string category, SentryLevel level) {
    try {
        if (auto client = CurrentClient::Get()) client->AddBreadcrumb(std::move(message), std::move(category), level);
    } catch (...) {
    }
}

std::string SentrySdk::CaptureMessage(std::string message, SentryLevel level, const ScopeCallback& callback) {
    try {
        if (auto client = CurrentClient::Get()) return client->CaptureMessage(std::move(message), level, callback);
    } catch (...) {
    }
    return {};
}

std::string SentrySdk::CaptureException(std::exception_ptr error, const ScopeCallback& callback) {
    try {
        if (auto client = CurrentClient::Get()) return client->CaptureException(std::move(error), callback);
    } catch (...) {
    }
    return {};
}

bool SentrySdk::Flush(std::chrono::nanoseconds timeout) {
    try {
        auto client = CurrentClient::Get();
        // With no client nothing is queued, so the flush counts as done and returns true; false
        // means the limit passed or an exception was thrown.
        return !client || client->Flush(timeout);
    } catch (...) {
        return false;
    }
}

bool SentrySdk::Flush(Platform::Runtime::TimeSpan timeout) {
    // Infinite is mapped to a 24-hour limit instead of being converted with ToChrono.
    if (timeout == Platform::Runtime::TimeSpan::Infinite) return Flush(std::chrono::hours(24));
    return Flush(timeout.ToChrono());
}

// Detaches the client first, so new calls find none, then closes the one taken out; Close receives
// nullptr when none was current.
void SentrySdk::Close() { CurrentClient::Close(CurrentClient::Exchange(nullptr)); }

}  // namespace Platform::Sentry

#pragma once

#include <memory>

namespace Platform::Sentry {

class SentryClient;

// What SentrySdk::Init returns: ending it (destruction or Close) closes the client that
// Init started, sending what is pending within the shutdown limit. Move-only.
class SentryHandle {
public:
    SentryHandle() noexcept = default;
    SentryHandle(SentryHandle&& other) noexcept = default;
    SentryHandle& operator=(SentryHandle&& other) noexcept;
    SentryHandle(const SentryHandle&) = delete;
    SentryHandle& operator=(const SentryHandle&) = delete;
    ~SentryHandle();

    // Closes the client of this handle; nothing when it is already closed or was never started.
    void Close() noexcept;

private:
    friend class SentrySdk;
    explicit SentryHandle(std::shared_ptr<SentryClient> client) noexcept : client_(std::move(client)) {}

    std::shared_ptr<SentryClient> client_;
};

}  // namespace Platform::Sentry

#pragma once

#include <memory>

namespace Platform::Sentry {

class SentryClient;

// The process's one started client, which SentrySdk's calls reach. Any thread.
class CurrentClient {
public:
    CurrentClient() = delete;

    // The client, or nullptr while none is started.
    static std::shared_ptr<SentryClient> Get();
    // Makes client the current one and returns the one it replaces.
    static std::shared_ptr<SentryClient> Exchange(std::shared_ptr<SentryClient> client);
    // Closes the client (within its shutdown limit), first letting go of it when it is the
    // current one. Nothing for nullptr.
    static void Close(const std::shared_ptr<SentryClient>& client) noexcept;
};

}  // namespace Platform::Sentry

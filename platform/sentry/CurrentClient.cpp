#include "platform/sentry/CurrentClient.h"

#include "platform/sentry/SentryClient.h"

#include <mutex>
#include <utility>

namespace Platform::Sentry {

namespace {
struct Slot {
    std::mutex mutex;
    std::shared_ptr<SentryClient> client;  // guarded by mutex
};

// Never destroyed: a handle in static storage closes its client during static destruction,
// and other threads may still report while the process exits.
Slot& Global() {
    static auto* slot = new Slot();
    return *slot;
}
}  // namespace

std::shared_ptr<SentryClient> CurrentClient::Get() {
    std::lock_guard lock(Global().mutex);
    return Global().client;
}

std::shared_ptr<SentryClient> CurrentClient::Exchange(std::shared_ptr<SentryClient> client) {
    std::lock_guard lock(Global().mutex);
    return std::exchange(Global().client, std::move(client));
}

void CurrentClient::Close(const std::shared_ptr<SentryClient>& client) noexcept {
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

#include "platform/sentry/SentryHandle.h"

#include "platform/sentry/CurrentClient.h"

namespace Platform::Sentry {

SentryHandle& SentryHandle::operator=(SentryHandle&& other) noexcept {
    if (this != &other) {
        Close();
        client_ = std::move(other.client_);
    }
    return *this;
}

SentryHandle::~SentryHandle() { Close(); }

void SentryHandle::Close() noexcept {
    if (auto client = std::move(client_)) CurrentClient::Close(client);
}

}  // namespace Platform::Sentry

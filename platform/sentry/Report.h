#pragma once

#include "platform/sentry/SentryEvent.h"
#include "platform/sentry/Session.h"

#include <optional>

namespace Platform::Sentry {

// What one envelope will carry: an event, a session update, or both.
struct Report {
    std::optional<SentryEvent> Event;
    std::optional<Session> SessionUpdate;
};

}  // namespace Platform::Sentry

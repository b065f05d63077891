#pragma once

#include <string>

namespace Platform::Sentry {

// Random identifiers of events and sessions (version-4 UUIDs).
class SentryId {
public:
    // 32 lower-case hex digits, the form of an event id.
    static std::string NewEventId();
    // The dashed UUID form used for session ids.
    static std::string NewSessionId();
};

}  // namespace Platform::Sentry

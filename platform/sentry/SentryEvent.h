#pragma once

#include "platform/sentry/Scope.h"
#include "platform/sentry/SentryLevel.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace Platform::Sentry {

// One report as captured: what happened and a copy of the scope at that moment.
// Turned into JSON only when it is sent, by the sender's threads, where naming its stack frames
// costs the caller nothing.
struct SentryEvent {
    std::string EventId;
    std::chrono::system_clock::time_point Timestamp;
    SentryLevel Level = SentryLevel::Error;
    std::optional<std::string> Message;
    std::exception_ptr Error;
    Scope EventScope;
    std::string Release;
    std::string Environment;
    std::optional<std::string> ServerName;

    // Without names, stack frames keep their addresses alone.
    nlohmann::ordered_json ToJson(bool nameFrames = true) const;
};

}  // namespace Platform::Sentry

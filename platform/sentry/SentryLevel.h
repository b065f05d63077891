#pragma once

#include <string_view>

namespace Platform::Sentry {

// Severity of an event or a breadcrumb.
enum class SentryLevel { Debug, Info, Warning, Error, Fatal };

// The level's name on the wire: "debug", "info", "warning", "error", "fatal".
std::string_view ToString(SentryLevel level);

}  // namespace Platform::Sentry

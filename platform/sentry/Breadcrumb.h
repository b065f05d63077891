#pragma once

#include "platform/sentry/SentryLevel.h"

#include <chrono>
#include <string>

namespace Platform::Sentry {

// One entry of the trail that accompanies every later report.
struct Breadcrumb {
    std::chrono::system_clock::time_point Timestamp;
    std::string Message;
    std::string Category;  // empty: none
    SentryLevel Level = SentryLevel::Info;
};

}  // namespace Platform::Sentry

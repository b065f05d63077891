#pragma once

#include <chrono>
#include <string>

namespace Platform::Sentry {

class Iso8601 {
public:
    // ISO 8601 in UTC with milliseconds: "2024-05-01T12:34:56.789Z".
    static std::string Format(std::chrono::system_clock::time_point time);
};

}  // namespace Platform::Sentry

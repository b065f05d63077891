#pragma once

#include <string>

namespace Platform::Http {

// An HTTP protocol version (1.0, 1.1, 2.0).
struct HttpVersion {
    int Major = 1;
    int Minor = 1;

    static constexpr HttpVersion Version10() { return {1, 0}; }
    static constexpr HttpVersion Version11() { return {1, 1}; }
    static constexpr HttpVersion Version20() { return {2, 0}; }

    // "1.1"
    std::string ToString() const { return std::to_string(Major) + "." + std::to_string(Minor); }

    constexpr auto operator<=>(const HttpVersion&) const = default;
};

// How a handler may deviate from the version a request asks for.
enum class HttpVersionPolicy {
    RequestVersionOrLower,
    RequestVersionOrHigher,
    RequestVersionExact,
};

}  // namespace Platform::Http

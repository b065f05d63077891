#pragma once

#include <string>

namespace Platform::Http {

// The standard reason phrase of a status code.
class HttpStatusDescription {
public:
    HttpStatusDescription() = delete;

    // "Not Found" for 404; empty for a code without a standard phrase.
    static std::string Get(int statusCode);
};

}  // namespace Platform::Http

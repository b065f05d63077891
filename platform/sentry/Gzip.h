#pragma once

#include <string>

namespace Platform::Sentry {

class Gzip {
public:
    // The gzip member (RFC 1952) of the data; empty when zlib fails.
    static std::string Compress(const std::string& data);
};

}  // namespace Platform::Sentry

#pragma once

#include <map>
#include <optional>
#include <string>

namespace Platform::Sentry {

// What HttpTransport::Post gives back for one request: the response, or why there was none.
struct HttpTransportResult {
    long Status = 0;            // 0 when no response arrived
    std::string Error;          // why the transfer failed; empty when a response arrived
    std::map<std::string, std::string> Headers;  // lower-case names; repeats joined by ", "
    std::string Body;           // content-decoded, cut at HttpTransport::MaxResponseBody

    std::optional<std::string> Header(const std::string& lowerCaseName) const {
        auto it = Headers.find(lowerCaseName);
        if (it == Headers.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace Platform::Sentry

#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// Sentry's own envelope parser, parseEnvelope of the npm package @sentry/core, run by Node.js
// (both installed by scripts/install-npm-peers.sh): reads envelopes as the service's SDKs do.
class SentryParser {
public:
    SentryParser() = delete;

    // Why the parser cannot run here (no Node.js 20 or later, the package not installed), for a
    // test's skip message; nullopt when it can.
    static std::optional<std::string> Unavailable();

    // The envelope files as the parser read them, in the order given:
    // [{"file", "header", "items": [{"header", "payload"}]}]. Throws std::runtime_error with
    // the parser's output when it fails on any of them.
    static nlohmann::json Parse(const std::vector<std::filesystem::path>& files);
};

} // namespace Quillnote::Testing

#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Platform::Sentry {

// The service's envelope format: a JSON header line, then per item a JSON item header
// line (with the payload's length in bytes) and the payload.
class Envelope {
public:
    explicit Envelope(nlohmann::ordered_json header);

    void AddItem(const std::string& type, const nlohmann::ordered_json& payload);
    bool HasItems() const noexcept { return !items_.empty(); }
    std::string Serialize() const;

    // JSON text that never throws: invalid UTF-8 in error messages or paths is replaced.
    static std::string Dump(const nlohmann::ordered_json& json);

private:
    nlohmann::ordered_json header_;
    std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace Platform::Sentry

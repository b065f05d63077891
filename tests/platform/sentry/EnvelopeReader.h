#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Platform::Sentry::Testing {

// Reads an envelope back as the service would: a header line, then items, each an
// item header line and a payload of "length" bytes (or up to the next line end).
// Throws std::runtime_error on anything malformed.
struct EnvelopeReader {
    struct Item {
        nlohmann::ordered_json Header;
        std::string Payload;
        nlohmann::ordered_json Json() const { return nlohmann::ordered_json::parse(Payload); }
    };

    nlohmann::ordered_json Header;
    std::vector<Item> Items;

    static EnvelopeReader Parse(const std::string& text);
    // Payloads of the items of that type, as JSON, in order.
    std::vector<nlohmann::ordered_json> OfType(const std::string& type) const;
};

}  // namespace Platform::Sentry::Testing

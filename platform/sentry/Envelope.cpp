/*
 * Builds an envelope by serializing each payload as it is added, so its byte length is known.
 * Serialize then joins the header, the item headers and the payloads with newlines.
 */
#include "platform/sentry/Envelope.h"

namespace Platform::Sentry {

Envelope::Envelope(nlohmann::ordered_json header) : header_(std::move(header)) {}

void Envelope::AddItem(const std::string& type, const nlohmann::ordered_json& payload) {
    items_.emplace_back(type, Dump(payload));
}

std::string Envelope::Serialize() const {
    std::string text = Dump(header_) + "\n";
    for (const auto& [type, payload] : items_) {
        nlohmann::ordered_json itemHeader = {
            {"type", type}, {"length", payload.size()}, {"content_type", "application/json"}};
        text += Dump(itemHeader) + "\n" + payload + "\n";
    }
    return text;
}

std::string Envelope::Dump(const nlohmann::ordered_json& json) {
    // An indent of -1 gives compact JSON on a single line, which the newline-separated format
    // relies on.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace Platform::Sentry

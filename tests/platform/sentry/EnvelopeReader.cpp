#include "tests/platform/sentry/EnvelopeReader.h"

#include <stdexcept>

namespace Platform::Sentry::Testing {

namespace {
std::string Line(const std::string& text, std::size_t& position) {
    std::size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(position, end - position);
    position = end < text.size() ? end + 1 : end;
    return line;
}
}  // namespace

EnvelopeReader EnvelopeReader::Parse(const std::string& text) {
    EnvelopeReader envelope;
    std::size_t position = 0;
    envelope.Header = nlohmann::ordered_json::parse(Line(text, position));
    while (position < text.size()) {
        Item item;
        std::string headerLine = Line(text, position);
        if (headerLine.empty()) continue;
        item.Header = nlohmann::ordered_json::parse(headerLine);
        if (item.Header.contains("length")) {
            std::size_t length = item.Header["length"].get<std::size_t>();
            if (position + length > text.size()) throw std::runtime_error("item shorter than its length");
            item.Payload = text.substr(position, length);
            position += length;
            if (position < text.size()) {
                if (text[position] != '\n') throw std::runtime_error("no line end after an item");
                ++position;
            }
        } else {
            item.Payload = Line(text, position);
        }
        envelope.Items.push_back(std::move(item));
    }
    return envelope;
}

std::vector<nlohmann::ordered_json> EnvelopeReader::OfType(const std::string& type) const {
    std::vector<nlohmann::ordered_json> payloads;
    for (const Item& item : Items)
        if (item.Header.value("type", "") == type) payloads.push_back(item.Json());
    return payloads;
}

}  // namespace Platform::Sentry::Testing

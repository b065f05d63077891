#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// What the fake Sentry ingest host received during one sandbox run: every stored envelope,
// parsed (envelope header line, then items of an item header line and a payload of the
// announced length), in arrival order.
class ReceivedReports {
public:
    struct Item {
        nlohmann::json header;
        nlohmann::json payload;
        std::string text; // the payload as it came
    };
    struct Envelope {
        std::string name; // file name, for messages
        nlohmann::json header;
        std::vector<Item> items;
        std::string auth; // the X-Sentry-Auth header it came with
    };

    // Reads STATE/envelopes. A malformed envelope throws std::runtime_error naming the file.
    static ReceivedReports Read(const std::filesystem::path& state);
    static Envelope Parse(const std::string& name, const std::string& text);

    const std::vector<Envelope>& Envelopes() const { return envelopes_; }
    std::vector<nlohmann::json> Payloads(const std::string& type) const;
    std::vector<nlohmann::json> Events() const { return Payloads("event"); }
    std::vector<nlohmann::json> Sessions() const { return Payloads("session"); }
    // The one event whose message is TEXT; none when there is none or more than one.
    std::optional<nlohmann::json> EventWithMessage(const std::string& text) const;
    std::vector<nlohmann::json> ErrorEvents() const;
    // The names of an event's extras in the order they were sent (the parsed events hold them
    // sorted); empty when the event has none.
    std::vector<std::string> ExtraNames(const nlohmann::json& event) const;
    // One line per event (level, message or exception), for failure messages.
    std::string Describe() const;

    static std::vector<std::string> BreadcrumbMessages(const nlohmann::json& event);
    static std::string Tag(const nlohmann::json& event, const std::string& name);
    // The reported exception (the last entry of exception.values); null when there is none.
    static nlohmann::json Exception(const nlohmann::json& event);

private:
    std::vector<Envelope> envelopes_;
};

} // namespace Quillnote::Testing

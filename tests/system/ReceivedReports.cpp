/*
 * Loads the report envelopes saved under a state folder's "envelopes" subfolder and answers
 * queries about them for system tests. Read lists the ".envelope" files in name order, passes each
 * file's text to Parse, and attaches the text of the matching ".auth" file. Parse splits the text
 * into a JSON header line followed by items, each an item header line plus a JSON payload. The
 * query methods then walk the parsed envelopes_, picking items by their header "type" or events by
 * message, exception or event_id.
 */
#include "tests/system/ReceivedReports.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Quillnote::Testing {
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings unchanged, so the byte counts in item "length" headers still line
// up in Parse.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ReceivedReports ReceivedReports::Read(const fs::path& state) {
    ReceivedReports reports;
    const fs::path folder = state / "envelopes";
    // A missing folder gives an empty set of reports rather than an error.
    if (!fs::is_directory(folder)) return reports;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".envelope") files.push_back(entry.path());
    }
    // Numbered NNNNNN in arrival order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Envelope envelope = Parse(file.filename().string(), ReadText(file));
        // The path is copied because replace_extension changes it in place, turning
        // "000001.envelope" into "000001.auth" for the second read.
        fs::path auth = file;
        envelope.auth = ReadText(auth.replace_extension(".auth"));
        reports.envelopes_.push_back(std::move(envelope));
    }
    return reports;
}

ReceivedReports::Envelope ReceivedReports::Parse(const std::string& name, const std::string& text) {
    auto fail = [&](const std::string& what) { return std::runtime_error(name + ": " + what); };
    // Returns the text from at up to the next newline and moves at just past it, clamped to
    // text.size() so the loop below can end; for "ab\ncd" with at=0 it returns "ab" and leaves
    // at=3.
    auto line = [&](std::size_t& at) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string value = text.substr(at, end - at);
        at = std::min(end + 1, text.size());
        return value;
    };
    // Turns a JSON parse error into one naming the file and the part, showing at most the first
    // 200 characters of the bad text.
    auto json = [&](const std::string& value, const char* what) {
        try {
            return nlohmann::json::parse(value);
        } catch (const nlohmann::json::exception& error) {
            throw fail(std::string(what) + " is no JSON (" + error.what() + "): " + value.substr(0, 200));
        }
    };

    Envelope envelope;
    envelope.name = name;
    std::size_t at = 0;
    envelope.header = json(line(at), "the envelope header");
    while (at < text.size()) {
        if (text[at] == '\n') { // blank separator lines are allowed
            ++at;
            continue;
        }
        Item item;
        item.header = json(line(at), "an item header");
        // With a "length", the payload is exactly that many bytes and may span newlines; without
        // one, it ends at the next newline.
        if (item.header.contains("length")) {
            const auto length = item.header["length"].get<std::size_t>();
            // For example, at=10 and length=5 in a 14-character text gives 15 > 14, so parsing
            // stops with an error.
            if (at + length > text.size()) throw fail("an item is shorter than its announced length");
            item.text = text.substr(at, length);
            item.payload = json(item.text, "an item payload");
            at += length;
            // Skips the one newline that ends a length-delimited payload, so the next item header
            // starts on its own line.
            if (at < text.size() && text[at] == '\n') ++at;
        } else {
            item.text = line(at);
            item.payload = json(item.text, "an item payload");
        }
        envelope.items.push_back(std::move(item));
    }
    return envelope;
}

std::vector<nlohmann::json> ReceivedReports::Payloads(const std::string& type) const {
    std::vector<nlohmann::json> payloads;
    for (const auto& envelope : envelopes_) {
        for (const auto& item : envelope.items) {
            if (item.header.value("type", "") == type) payloads.push_back(item.payload);
        }
    }
    return payloads;
}

std::optional<nlohmann::json> ReceivedReports::EventWithMessage(const std::string& text) const {
    std::optional<nlohmann::json> found;
    for (const auto& event : Events()) {
        if (event.contains("message") && event["message"].value("formatted", "") == text) {
            // A second match clears the result, so a value comes back only when exactly one event
            // has that formatted message.
            if (found) return std::nullopt;
            found = event;
        }
    }
    return found;
}

std::vector<nlohmann::json> ReceivedReports::ErrorEvents() const {
    std::vector<nlohmann::json> errors;
    for (const auto& event : Events()) {
        // Exception gives null both when there is no "exception" and when its "values" is empty or
        // not an array.
        if (!Exception(event).is_null()) errors.push_back(event);
    }
    return errors;
}

std::vector<std::string> ReceivedReports::ExtraNames(const nlohmann::json& event) const {
    std::vector<std::string> names;
    for (const auto& envelope : envelopes_) {
        for (const auto& item : envelope.items) {
            // Only the first event item whose event_id equals the given event's is used; its
            // answer is returned at once.
            if (item.header.value("type", "") != "event" || item.payload.value("event_id", "") != event.value("event_id", "")) {
                continue;
            }
            // The raw item text is parsed again as ordered_json because nlohmann::json sorts
            // object keys, which would lose the order in which the extras were written.
            const auto ordered = nlohmann::ordered_json::parse(item.text);
            if (!ordered.contains("extra")) return names;
            for (const auto& [name, value] : ordered["extra"].items()) names.push_back(name);
            return names;
        }
    }
    return names;
}

std::string ReceivedReports::Describe() const {
    std::string text = std::to_string(envelopes_.size()) + " envelope(s)";
    for (const auto& event : Events()) {
        text += "\n  " + event.value("level", "?") + ": ";
        if (event.contains("message")) text += event["message"].value("formatted", "");
        auto exception = Exception(event);
        if (!exception.is_null()) text += exception.value("type", "") + ": " + exception.value("value", "");
    }
    for (const auto& session : Sessions()) {
        text += "\n  session " + session.value("status", "?") + " errors=" + session["errors"].dump();
    }
    return text;
}

std::vector<std::string> ReceivedReports::BreadcrumbMessages(const nlohmann::json& event) {
    std::vector<std::string> messages;
    if (!event.contains("breadcrumbs")) return messages;
    // A breadcrumb without a "message" adds an empty string, so the result keeps one entry per
    // breadcrumb.
    for (const auto& breadcrumb : event["breadcrumbs"]["values"]) messages.push_back(breadcrumb.value("message", ""));
    return messages;
}

std::string ReceivedReports::Tag(const nlohmann::json& event, const std::string& name) {
    // Returns a marker string instead of throwing, so a test failure shows which tag was absent.
    if (!event.contains("tags") || !event["tags"].contains(name)) return "<no tag " + name + ">";
    return event["tags"][name].get<std::string>();
}

nlohmann::json ReceivedReports::Exception(const nlohmann::json& event) {
    if (!event.contains("exception")) return nullptr;
    const auto& values = event["exception"]["values"];
    // An empty or non-array "values" counts the same as having no exception.
    if (!values.is_array() || values.empty()) return nullptr;
    // The service's order puts the reported error last, after the errors it wraps.
    return values.back();
}

} // namespace Quillnote::Testing

/*
 * Turns one path rule from JSON into a FaultRule, checking each key with helpers that throw
 * std::invalid_argument naming the key, which FaultConfig then prefixes with file, host and path.
 */
#include "tests/support/fake-internet/FaultRule.h"

#include <stdexcept>

namespace Quillnote::Testing::FakeInternet {
namespace {

std::uint64_t Count(const nlohmann::json& value, const std::string& key) {
    // Accepts unsigned numbers or signed ones of at least zero; -1 and 2.5 are refused.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        throw std::invalid_argument("\"" + key + "\" must be a non-negative integer");
    }
    return value.get<std::uint64_t>();
}

std::string Text(const nlohmann::json& value, const std::string& key) {
    if (!value.is_string()) throw std::invalid_argument("\"" + key + "\" must be a string");
    return value.get<std::string>();
}

TestFaults::BodyFraming FramingOf(const nlohmann::json& value) {
    using Framing = TestFaults::BodyFraming;
    // true means a close-delimited body, false an explicit Content-Length.
    if (value.is_boolean()) return value.get<bool>() ? Framing::CloseDelimited : Framing::Length;
    if (value == "close") return Framing::CloseDelimited;
    if (value == "chunked") return Framing::Chunked;
    throw std::invalid_argument("\"omit_length\" must be true, false, \"close\" or \"chunked\"");
}

} // namespace

FaultRule FaultRule::FromJson(const nlohmann::json& rule) {
    if (!rule.is_object()) throw std::invalid_argument("a path rule must be an object");
    FaultRule r;
    r.faults.StallFor = std::chrono::milliseconds(0);  // a stall lasts "stall_ms", none when not given
    for (const auto& [key, value] : rule.items()) {
        if (key == "status") {
            auto status = Count(value, key);
            // Three digits, as a status line needs.
            if (status < 100 || status > 999) throw std::invalid_argument("\"status\" must be 100..999");
            r.status = static_cast<unsigned>(status);
        } else if (key == "reason") {
            r.reason = Text(value, key);
            // The reason goes into the status line, where a CR or LF would start a new header
            // line.
            if (r.reason->find_first_of("\r\n") != std::string::npos) {
                throw std::invalid_argument("\"reason\" must be one line");
            }
        } else if (key == "body_file") {
            r.bodyFile = Text(value, key);
        } else if (key == "body") {
            r.body = Text(value, key);
        } else if (key == "headers") {
            if (!value.is_object()) throw std::invalid_argument("\"headers\" must be an object");
            for (const auto& [name, text] : value.items()) {
                // Headers follow nlohmann::json's iteration order, by name for its default object
                // type, and each value must be a string.
                r.headers.emplace_back(name, Text(text, "headers." + name));
            }
        } else if (key == "omit_length") {
            r.faults.Framing = FramingOf(value);
        } else if (key == "version") {
            auto version = Text(value, key);
            if (version != "1.0" && version != "1.1") throw std::invalid_argument("\"version\" must be \"1.0\" or \"1.1\"");
            r.faults.Http10 = version == "1.0";
        } else if (key == "stall_before_headers_ms") {
            r.faults.DelayBeforeHeaders = std::chrono::milliseconds(Count(value, key));
        } else if (key == "stall_after_bytes") {
            r.faults.StallAfter = Count(value, key);
        } else if (key == "stall_ms") {
            r.faults.StallFor = std::chrono::milliseconds(Count(value, key));
        } else if (key == "drop_after_bytes") {
            r.faults.DropAfter = Count(value, key);
        } else if (key == "bytes_per_second") {
            r.faults.BytesPerSecond = Count(value, key);
        } else if (key == "times") {
            r.times = Count(value, key);
        } else {
            // Any key not handled above fails, so a misspelt key never passes unnoticed.
            throw std::invalid_argument("unknown key \"" + key + "\"");
        }
    }
    return r;
}

} // namespace Quillnote::Testing::FakeInternet

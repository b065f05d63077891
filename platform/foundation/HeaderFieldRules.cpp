/*
 * Checks request header fields before sending and reads response header fields for how the body
 * may be taken. CheckRequestFields tests each text-valued field's name with IsTokenChar and its
 * value for line breaks, using Printable so that the error message shows a bad name on one line.
 * IsDecodedContent and HasConflictingLengths both walk comma-separated list items through
 * ForEachItem, matching field names without regard to case.
 */
#include "platform/foundation/HeaderFieldRules.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

namespace Platform::Foundation {

using Runtime::Text;

namespace {

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length of 3 keeps the NUL inside the set; a plain literal would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The name as a message can show it: control bytes escaped, so that the message itself stays
// on one line.
std::string Printable(std::string_view name) {
    std::string shown;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes 128 and up pass through unchanged; for example, a name with a line feed between A
        // and B shows as A\x0AB.
        if (byte >= 32 && byte != 127) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// Every item of the comma-separated lists in the fields of that name, trimmed; empty items
// left out.
void ForEachItem(const HeaderFieldRules::Fields& fields, std::string_view fieldName,
                 const std::function<void(std::string_view)>& each) {
    for (const auto& [name, value] : fields) {
        if (!Text::EqualsIgnoringCase(name, fieldName)) continue;
        std::string_view rest = value;
        // For example, the value " gzip, ,br " yields "gzip" and "br"; a value of only commas
        // yields nothing.
        for (;;) {
            auto comma = rest.find(',');
            auto item = Text::Trim(rest.substr(0, comma));
            if (!item.empty()) each(item);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
}

}  // namespace

const char* const HeaderFieldRules::AcceptedCodings = "gzip, deflate, br, zstd";

bool HeaderFieldRules::IsTokenChar(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 32 && byte < 127 && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

void HeaderFieldRules::CheckRequestFields(const NSURLRequest& request) {
    const auto& fields = request.allHTTPHeaderFields();
    // A request with no fields set has nothing to check.
    if (!fields) return;
    for (const auto& [name, value] : *fields) {
        // Fields of other kinds are never sent.
        auto text = std::dynamic_pointer_cast<NSString>(value);
        if (!text) continue;
        if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
            throw Runtime::ArgumentException("The header field name \"" + Printable(name) + "\" is not a valid token.",
                                             "request");
        if (HasLineBreakOrNul(text->string()))
            throw Runtime::ArgumentException(
                "The value of the header field \"" + name + "\" contains a CR, LF or NUL character.", "request");
    }
}

bool HeaderFieldRules::IsDecodedContent(const Fields& fields) {
    // Starts true, so a response with no Content-Encoding field, or with only empty items, counts
    // as decoded; one unknown coding makes it false.
    bool decoded = true;
    ForEachItem(fields, "Content-Encoding", [&](std::string_view coding) {
        static constexpr std::string_view known[] = {"gzip", "deflate", "br", "zstd", "compress", "identity"};
        decoded = decoded && std::any_of(std::begin(known), std::end(known),
                                         [&](std::string_view k) { return Text::EqualsIgnoringCase(coding, k); });
    });
    return decoded;
}

bool HeaderFieldRules::HasConflictingLengths(const Fields& fields) {
    std::optional<std::string_view> first;
    bool conflicting = false;
    ForEachItem(fields, "Content-Length", [&](std::string_view length) {
        if (!first) first = length;
        // Values are compared as trimmed text: "10, 10" does not conflict, while "10" in one field
        // and "12" in another does.
        conflicting = conflicting || length != *first;
    });
    return conflicting;
}

}  // namespace Platform::Foundation

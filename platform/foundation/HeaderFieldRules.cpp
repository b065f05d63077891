#include "platform/foundation/HeaderFieldRules.h"

#include "platform/runtime/Text.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

namespace Platform::Foundation {

using Runtime::Text;

namespace {

// Every item of the comma-separated lists in the fields of that name, trimmed; empty items
// left out.
void ForEachItem(const HeaderFieldRules::Fields& fields, std::string_view fieldName,
                 const std::function<void(std::string_view)>& each) {
    for (const auto& [name, value] : fields) {
        if (!Text::EqualsIgnoringCase(name, fieldName)) continue;
        std::string_view rest = value;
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

bool HeaderFieldRules::IsDecodedContent(const Fields& fields) {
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
        conflicting = conflicting || length != *first;
    });
    return conflicting;
}

}  // namespace Platform::Foundation

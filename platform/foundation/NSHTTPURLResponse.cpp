/*
 * Builds an HTTP response from raw header pairs. Parse merges repeated field names and pulls the
 * media type and charset out of Content-Type. The private constructor then hands type, length and
 * charset to NSURLResponse and stores the merged fields in a dictionary. The delegating
 * constructor lets parsing run once before the base class is built, since the base initializer
 * needs its results. Later header lookups compare names ignoring case.
 */
#include "platform/foundation/NSHTTPURLResponse.h"

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Text.h"

#include <algorithm>

namespace Platform::Foundation {

namespace {
using Fields = std::vector<std::pair<std::string, std::string>>;
using Runtime::Text;

// Field names compared ignoring case; the first spelling wins.
Fields JoinFields(const Fields& fields) {
    // Merges in arrival order: "Set-Cookie: a=1" followed by "set-cookie: b=2" becomes one field,
    // "Set-Cookie: a=1, b=2". The cost grows with the square of the number of distinct names.
    Fields joined;
    for (const auto& [name, value] : fields) {
        auto found = std::find_if(joined.begin(), joined.end(),
                                  [&](const auto& entry) { return Text::EqualsIgnoringCase(entry.first, name); });
        if (found == joined.end()) {
            joined.emplace_back(name, value);
        } else {
            found->second += ", " + value;
        }
    }
    return joined;
}

std::optional<std::string> Find(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (Text::EqualsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

int64_t ContentLength(const std::optional<std::string>& text) {
    // A missing or unparsable Content-Length gives -1.
    return text ? Text::TryParseLength(*text).value_or(-1) : -1;
}

// "text/html; charset=UTF-8" -> ("text/html", "UTF-8").
std::pair<std::string, std::string> MediaType(const std::optional<std::string>& contentType) {
    if (!contentType) return {};
    std::string_view text = *contentType;
    auto semicolon = text.find(';');
    // The type is lowercased; the charset keeps its case as written.
    std::string type = Text::ToLower(Text::Trim(text.substr(0, semicolon)));
    std::string charset;
    while (semicolon != std::string_view::npos) {
        text = text.substr(semicolon + 1);
        semicolon = text.find(';');
        std::string_view parameter = Text::Trim(text.substr(0, semicolon));
        // Parameter names match in any case, and a later charset parameter overrides an earlier
        // one. Surrounding double quotes are stripped, so charset="utf-8" gives utf-8.
        if (Text::StartsWithIgnoringCase(parameter, "charset=")) {
            std::string_view value = parameter.substr(8);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            charset = value;
        }
    }
    return {type, charset};
}
}  // namespace

struct NSHTTPURLResponse::Parsed {
    Fields fields;
    std::pair<std::string, std::string> mediaType;  // type, charset
};

NSHTTPURLResponse::Parsed NSHTTPURLResponse::Parse(const Fields& fields) {
    Parsed parsed{JoinFields(fields), {}};
    // The lookup runs on the merged fields, so repeated Content-Type values arrive here already
    // joined by ", ".
    parsed.mediaType = MediaType(Find(parsed.fields, "Content-Type"));
    return parsed;
}

NSHTTPURLResponse::NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode, const Fields& fields)
    : NSHTTPURLResponse(std::move(url), statusCode, Parse(fields)) {}

NSHTTPURLResponse::NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode, Parsed parsed)
    : NSURLResponse(std::move(url), std::move(parsed.mediaType.first), ContentLength(Find(parsed.fields, "Content-Length")),
                    std::move(parsed.mediaType.second)),
      statusCode_(statusCode) {
    auto headers = std::make_shared<NSMutableDictionary>();
    // Names were already merged ignoring case, so each dictionary key is distinct and keeps its
    // first spelling.
    for (auto& [name, value] : parsed.fields) headers->setObject(std::move(value), name);
    headers_ = std::move(headers);
}

// Scans every header instead of doing an exact lookup, because the dictionary compares keys
// exactly while callers may spell names in any case. A non-string value is skipped.
std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
    for (const auto& [name, value] : *headers_) {
        if (!Text::EqualsIgnoringCase(name, field)) continue;
        if (auto text = std::dynamic_pointer_cast<NSString>(value)) return text->string();
    }
    return std::nullopt;
}

}  // namespace Platform::Foundation

/*
 * Validates header names and values and stores them in insertion order, keyed by name without
 * regard to ASCII case. A fixed table assigns well-known names to request, response, content or
 * general use, and IsAllowed checks a name against the collection's kind. Add requires a token
 * name allowed for the kind, values without line breaks and a numeric Content-Length before it
 * appends; TryAddWithoutValidation checks only the name and the kind. Every lookup is a linear
 * scan of the entries.
 */
#include "platform/http/HttpHeaders.h"

#include "platform/http/HttpRules.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

#include <boost/algorithm/string/join.hpp>

#include <algorithm>
#include <array>

namespace Platform::Http {

using Platform::Runtime::ArgumentException;
using Platform::Runtime::FormatException;
using Platform::Runtime::InvalidOperationException;
using Platform::Runtime::Text;

namespace {

// Custom names are accepted by every kind of collection.
enum class Category { Request, Response, Content, General, Custom };

struct KnownHeader {
    std::string_view name;
    Category category;
};

// CategoryOf scans this table in order, and any name not listed counts as Custom, so the Custom
// rows give the same result as leaving those names out.
constexpr std::array<KnownHeader, 55> kKnownHeaders{{
    {"Accept", Category::Request},
    {"Accept-Charset", Category::Request},
    {"Accept-Encoding", Category::Request},
    {"Accept-Language", Category::Request},
    {"Authorization", Category::Request},
    {"Expect", Category::Request},
    {"From", Category::Request},
    {"Host", Category::Request},
    {"If-Match", Category::Request},
    {"If-Modified-Since", Category::Request},
    {"If-None-Match", Category::Request},
    {"If-Range", Category::Request},
    {"If-Unmodified-Since", Category::Request},
    {"Max-Forwards", Category::Request},
    {"Proxy-Authorization", Category::Request},
    {"Range", Category::Request},
    {"Referer", Category::Request},
    {"TE", Category::Request},
    {"User-Agent", Category::Request},
    {"Accept-Ranges", Category::Response},
    {"Age", Category::Response},
    {"Alt-Svc", Category::Response},
    {"ETag", Category::Response},
    {"Location", Category::Response},
    {"Proxy-Authenticate", Category::Response},
    {"Retry-After", Category::Response},
    {"Server", Category::Response},
    {"Vary", Category::Response},
    {"WWW-Authenticate", Category::Response},
    {"Allow", Category::Content},
    {"Content-Disposition", Category::Content},
    {"Content-Encoding", Category::Content},
    {"Content-Language", Category::Content},
    {"Content-Length", Category::Content},
    {"Content-Location", Category::Content},
    {"Content-MD5", Category::Content},
    {"Content-Range", Category::Content},
    {"Content-Type", Category::Content},
    {"Expires", Category::Content},
    {"Last-Modified", Category::Content},
    {"Cache-Control", Category::General},
    {"Connection", Category::General},
    {"Date", Category::General},
    {"Pragma", Category::General},
    {"Trailer", Category::General},
    {"Transfer-Encoding", Category::General},
    {"Upgrade", Category::General},
    {"Via", Category::General},
    {"Warning", Category::General},
    // Named here only to state that they belong nowhere in particular.
    {"Cookie", Category::Custom},
    {"Set-Cookie", Category::Custom},
    {"Keep-Alive", Category::Custom},
    {"Origin", Category::Custom},
    {"Proxy-Connection", Category::Custom},
    {"Strict-Transport-Security", Category::Custom},
}};

Category CategoryOf(std::string_view name) {
    // The match ignores case, so "content-type" is found as Content.
    for (const auto& known : kKnownHeaders)
        if (Text::EqualsIgnoringCase(known.name, name)) return known.category;
    return Category::Custom;
}

bool IsWholeNumber(const std::string& text) {
    // Digits only, with no sign or blanks, and at most 18 of them so the value fits in int64_t (18
    // nines is below 2^63, about 9.22e18). "0" passes; "" and "-1" fail.
    return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool HttpHeaders::IsAllowed(HttpHeaderKind kind, std::string_view name) {
    switch (CategoryOf(name)) {
    case Category::Custom:
        return true;
    case Category::General:
        // General headers go to requests and responses, never to content collections.
        return kind != HttpHeaderKind::Content;
    case Category::Request:
        return kind == HttpHeaderKind::Request;
    case Category::Response:
        return kind == HttpHeaderKind::Response;
    case Category::Content:
        return kind == HttpHeaderKind::Content;
    }
    // Reached only for a Category value outside the enum.
    return false;
}

void HttpHeaders::CheckName(const std::string& name) const {
    // The checks run in this order, which decides the exception a bad name gets: empty, then
    // format, then kind.
    if (name.empty()) throw ArgumentException("The value cannot be null or empty.", "name");
    if (!HttpRules::IsToken(name)) throw FormatException("The header name '" + name + "' has an invalid format.");
    if (!IsAllowed(kind_, name))
        throw InvalidOperationException(
            "Misused header name, '" + name +
            "'. Make sure request headers are used with HttpRequestMessage, response headers with HttpResponseMessage, "
            "and content headers with HttpContent objects.");
}

void HttpHeaders::Add(const std::string& name, const std::string& value) { Add(name, std::vector<std::string>{value}); }

void HttpHeaders::Add(const std::string& name, const std::vector<std::string>& values) {
    CheckName(name);
    // Content-Length is recognized in any case, "content-length" included.
    bool isLength = Text::EqualsIgnoringCase(name, "Content-Length");
    // Every value is checked before any is appended, so one bad value in the list leaves the
    // collection unchanged.
    for (const auto& value : values) {
        if (HttpRules::ContainsNewLine(value))
            throw FormatException("New-line or NUL characters are not allowed in header values.");
        if (isLength && !IsWholeNumber(value)) throw FormatException("The format of value '" + value + "' is invalid.");
    }
    Append(name, values);
}

bool HttpHeaders::TryAddWithoutValidation(const std::string& name, const std::string& value) {
    return TryAddWithoutValidation(name, std::vector<std::string>{value});
}

bool HttpHeaders::TryAddWithoutValidation(const std::string& name, const std::vector<std::string>& values) {
    // Values are not checked here, so line breaks or a non-numeric Content-Length can get in;
    // HttpContent::ContentLength then gives none when Text::TryParseLength fails.
    if (!HttpRules::IsToken(name) || !IsAllowed(kind_, name)) return false;
    Append(name, values);
    return true;
}

void HttpHeaders::Append(const std::string& name, const std::vector<std::string>& values) {
    Entry* entry = Find(name);
    // A new name keeps the spelling of this call; a later addition spelled in another case joins
    // this entry's values. An empty values list still creates an entry that has no values.
    if (!entry) entry = &entries_.emplace_back(Entry{name, {}});
    entry->Values.insert(entry->Values.end(), values.begin(), values.end());
}

bool HttpHeaders::Remove(const std::string& name) {
    // Append keeps one entry per name, so erasing the first match removes every value of that
    // header.
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return Text::EqualsIgnoringCase(entry.Name, name); });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

bool HttpHeaders::Contains(const std::string& name) const { return Find(name) != nullptr; }

bool HttpHeaders::TryGetValues(const std::string& name, std::vector<std::string>& values) const {
    const Entry* entry = Find(name);
    if (!entry) return false;
    // The caller's vector is overwritten with a copy, not appended to.
    values = entry->Values;
    return true;
}

std::vector<std::string> HttpHeaders::GetValues(const std::string& name) const {
    const Entry* entry = Find(name);
    if (!entry) throw InvalidOperationException("The given header was not found.");
    return entry->Values;
}

std::string HttpHeaders::GetJoined(const std::string& name) const {
    const Entry* entry = Find(name);
    // A header that is present but has no values also gives an empty string.
    return entry ? boost::algorithm::join(entry->Values, ", ") : std::string();
}

std::string HttpHeaders::ToString() const {
    std::string text;
    // One line per entry, in the order names were first added: Accept with "a" and "b" gives
    // "Accept: a, b\r\n".
    for (const auto& entry : entries_) text += entry.Name + ": " + boost::algorithm::join(entry.Values, ", ") + "\r\n";
    return text;
}

HttpHeaders::Entry* HttpHeaders::Find(std::string_view name) {
    for (auto& entry : entries_)
        if (Text::EqualsIgnoringCase(entry.Name, name)) return &entry;
    return nullptr;
}

const HttpHeaders::Entry* HttpHeaders::Find(std::string_view name) const {
    // Uses the same scan as the non-const overload and returns its result as const.
    return const_cast<HttpHeaders*>(this)->Find(name);
}

}  // namespace Platform::Http

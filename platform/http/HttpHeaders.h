#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Http {

// Which message part a header collection belongs to. Known header names belong to one part
// (Content-Type to content, User-Agent to requests, Server to responses; general headers such
// as Cache-Control to requests and responses); unknown names are accepted everywhere.
enum class HttpHeaderKind { Request, Response, Content };

// An ordered collection of headers: names compare ignoring ASCII case and keep the spelling
// of their first addition; each name holds one or more values in the order added.
// Not thread-safe.
class HttpHeaders {
public:
    struct Entry {
        std::string Name;
        std::vector<std::string> Values;
    };

    explicit HttpHeaders(HttpHeaderKind kind) : kind_(kind) {}

    HttpHeaderKind Kind() const { return kind_; }

    // Validated: the name must be a token allowed in this collection (InvalidOperationException
    // otherwise), the value free of line breaks, and a Content-Length a whole number
    // (FormatException otherwise).
    void Add(const std::string& name, const std::string& value);
    void Add(const std::string& name, const std::vector<std::string>& values);
    // Adds the value as it is. False, and nothing added, when the name is not a token or
    // belongs to another kind of collection.
    bool TryAddWithoutValidation(const std::string& name, const std::string& value);
    bool TryAddWithoutValidation(const std::string& name, const std::vector<std::string>& values);

    bool Remove(const std::string& name);
    bool Contains(const std::string& name) const;
    bool TryGetValues(const std::string& name, std::vector<std::string>& values) const;
    // InvalidOperationException when the header is not present.
    std::vector<std::string> GetValues(const std::string& name) const;
    // All values of the header joined by ", ", or empty when it is absent.
    std::string GetJoined(const std::string& name) const;

    const std::vector<Entry>& Entries() const { return entries_; }
    std::size_t Count() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

    // "Name: value1, value2" lines, each ending with "\r\n".
    std::string ToString() const;

    // Whether a collection of the kind accepts the name.
    static bool IsAllowed(HttpHeaderKind kind, std::string_view name);

private:
    Entry* Find(std::string_view name);
    const Entry* Find(std::string_view name) const;
    void CheckName(const std::string& name) const;
    void Append(const std::string& name, const std::vector<std::string>& values);

    HttpHeaderKind kind_;
    std::vector<Entry> entries_;
};

}  // namespace Platform::Http

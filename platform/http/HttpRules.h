#pragma once

#include <string>
#include <string_view>

namespace Platform::Http {

// Small text rules of the HTTP grammar shared by the message classes and the handler.
class HttpRules {
public:
    HttpRules() = delete;

    // A token: one or more of the characters allowed in method and header names.
    static bool IsToken(std::string_view text);
    static std::string ToUpper(std::string_view text);
    // True for text with CR, LF or NUL, which would split a header line.
    static bool ContainsNewLine(std::string_view text);
};

}  // namespace Platform::Http

#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Platform::Tools {

// Reads an AppleScript statement token by token. Every mismatch throws ToolError with a
// syntax-error message that gives the character offset, as osascript does.
class AppleScriptScanner {
public:
    explicit AppleScriptScanner(std::string_view text);

    // The given keywords, in order, each separated from what follows.
    void Words(std::initializer_list<std::string_view> words);

    // A string literal, unescaped. Only \\ and \" are accepted as escapes.
    std::string String();

    // Nothing but blanks left.
    void End();

private:
    static bool IsWordCharacter(char c);
    void SkipBlanks();
    [[noreturn]] void Fail(const std::string& what) const;

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace Platform::Tools

#pragma once

#include <string>
#include <string_view>

namespace Platform::Tools {

// The one AppleScript statement this stand-in understands:
//   tell current application to do shell script "CMD" with prompt "PROMPT"
//       with administrator privileges
// String literals may escape a backslash and a double quote with a backslash; any other
// escape, or any other statement, is a syntax error.
class ShellScriptStatement {
public:
    // Throws ToolError with a syntax-error message.
    static ShellScriptStatement Parse(std::string_view text);

    const std::string& Command() const noexcept { return command_; }
    const std::string& Prompt() const noexcept { return prompt_; }

private:
    std::string command_;
    std::string prompt_;
};

} // namespace Platform::Tools

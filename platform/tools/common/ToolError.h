#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Tools {

// A failure a stand-in tool reports as one line on standard error before it exits.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitCode = 1);

    int ExitCode() const noexcept { return exitCode_; }

    // The text of errno as strerror gives it, for messages such as "cannot create x: <text>".
    static std::string ErrnoText(int error);

    // Throws ToolError(what + ": " + ErrnoText(error)).
    [[noreturn]] static void ThrowErrno(const std::string& what, int error);

private:
    int exitCode_;
};

} // namespace Platform::Tools

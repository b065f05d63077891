/*
 * Builds ToolError messages and keeps the exit code a tool should use; ThrowErrno uses the default
 * exit code 1.
 */
#include "platform/tools/common/ToolError.h"

#include <cstring>

namespace Platform::Tools {

ToolError::ToolError(const std::string& message, int exitCode)
    : std::runtime_error(message), exitCode_(exitCode) {}

std::string ToolError::ErrnoText(int error) {
    // strerror's text is copied into the returned string before another call can overwrite its
    // buffer.
    return std::strerror(error);
}

void ToolError::ThrowErrno(const std::string& what, int error) {
    throw ToolError(what + ": " + ErrnoText(error));
}

} // namespace Platform::Tools

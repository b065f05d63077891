#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Platform::Tools {

// Runs a shell command as root after the user has agreed to a prompt: directly when this
// process already runs as root, else through "sudo -A" (when SUDO_ASKPASS names a program
// that asks) or pkexec.
class PrivilegedShell {
public:
    explicit PrivilegedShell(std::string prompt);

    // The command's exit status (128 + the signal when a signal ended it). Throws ToolError
    // "execution error: User canceled. (-128)" when no one may be asked, or the prompt was
    // refused, so that the command never ran.
    int Run(const std::string& command) const;

    static const char* CanceledMessage();

private:
    int RunDirect(const std::string& command) const;
    int RunThroughElevator(const std::vector<std::string>& elevator,
                           const std::string& command) const;

    static std::optional<std::string> FindProgram(const std::string& name);
    // Starts the program with this process's standard output, or the given descriptor as its own.
    static pid_t Start(const std::vector<std::string>& argv, int standardOutput);
    // The exit status (128 + the signal when a signal ended it).
    static int Wait(pid_t pid);

    std::string prompt_;
};

} // namespace Platform::Tools

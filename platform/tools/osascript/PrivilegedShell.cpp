#include "platform/tools/osascript/PrivilegedShell.h"

#include "platform/tools/common/ToolError.h"
#include "platform/tools/osascript/MarkerFolder.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

extern char** environ;

namespace Platform::Tools {

namespace {

// The privileged shell first leaves the marker, then becomes the command's own shell.
constexpr const char* kMarkThenRun = ": > \"$0\" && exec /bin/sh -c \"$1\"";

// sudo expands %-sequences in its prompt; the prompt is shown as given.
std::string EscapeForSudoPrompt(const std::string& prompt) {
    std::string escaped;
    for (char c : prompt) {
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

} // namespace

PrivilegedShell::PrivilegedShell(std::string prompt) : prompt_(std::move(prompt)) {}

const char* PrivilegedShell::CanceledMessage() {
    return "execution error: User canceled. (-128)";
}

int PrivilegedShell::Run(const std::string& command) const {
    if (::geteuid() == 0) {
        return RunDirect(command);
    }
    const char* askpass = std::getenv("SUDO_ASKPASS");
    if (askpass != nullptr && *askpass != '\0') {
        if (auto sudo = FindProgram("sudo")) {
            return RunThroughElevator({*sudo, "-A", "-p", EscapeForSudoPrompt(prompt_), "--"},
                                      command);
        }
    }
    if (auto pkexec = FindProgram("pkexec")) {
        // pkexec shows a dialog of its own; the prompt at least reaches the terminal.
        std::cerr << prompt_ << std::endl;
        return RunThroughElevator({*pkexec}, command);
    }
    throw ToolError(CanceledMessage());
}

int PrivilegedShell::RunDirect(const std::string& command) const {
    // No one is asked when we already are root; the prompt still shows what was wanted.
    std::cerr << prompt_ << std::endl;
    return Spawn({"/bin/sh", "-c", command});
}

int PrivilegedShell::RunThroughElevator(const std::vector<std::string>& elevator,
                                        const std::string& command) const {
    const MarkerFolder marker;
    std::vector<std::string> argv = elevator;
    argv.insert(argv.end(), {"/bin/sh", "-c", kMarkThenRun, marker.Marker(), command});
    const int status = Spawn(argv);
    if (!marker.Exists()) {
        throw ToolError(CanceledMessage());
    }
    return status;
}

std::optional<std::string> PrivilegedShell::FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string search = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) {
            end = search.size();
        }
        const std::string folder = search.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

int PrivilegedShell::Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) {
        ToolError::ThrowErrno("cannot start " + argv[0], error);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ToolError::ThrowErrno("cannot wait for " + argv[0], errno);
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace Platform::Tools

#include "platform/tools/osascript/PrivilegedShell.h"

#include "platform/tools/common/ToolError.h"
#include "platform/tools/osascript/PrivilegedOutput.h"

#include <signal.h>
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

// The privileged shell first writes the token, then becomes the command's own shell.
constexpr const char* kTokenThenRun = "printf '%s\\n' \"$0\" && exec /bin/sh -c \"$1\"";

int ExitStatus(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return WEXITSTATUS(waitStatus);
}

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
    return Wait(Start({"/bin/sh", "-c", command}, -1));
}

int PrivilegedShell::RunThroughElevator(const std::vector<std::string>& elevator,
                                        const std::string& command) const {
    PrivilegedOutput output;
    std::vector<std::string> argv = elevator;
    argv.insert(argv.end(), {"/bin/sh", "-c", kTokenThenRun, output.Token(), command});
    const pid_t child = Start(argv, output.WriteEnd());
    output.CloseWriteEnd();
    // A reader of our output that goes away must not end osascript while the command runs. Ignored
    // only once the child has started, so that the command keeps the default.
    ::signal(SIGPIPE, SIG_IGN);

    // The output is passed on while the child runs; a process it left behind holding the pipe
    // keeps nothing waiting once the child has ended.
    bool open = true;
    int waitStatus = 0;
    for (;;) {
        if (open) {
            open = output.Pump(100);
        }
        const pid_t ended = ::waitpid(child, &waitStatus, open ? WNOHANG : 0);
        if (ended == child) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            ToolError::ThrowErrno("cannot wait for " + argv[0], errno);
        }
    }
    output.Drain();
    if (!output.Authorized()) {
        throw ToolError(CanceledMessage());
    }
    return ExitStatus(waitStatus);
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

pid_t PrivilegedShell::Start(const std::vector<std::string>& argv, int standardOutput) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (standardOutput >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ToolError::ThrowErrno("cannot start " + argv[0], error);
    }
    return pid;
}

int PrivilegedShell::Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ToolError::ThrowErrno("cannot wait for the command", errno);
        }
    }
    return ExitStatus(status);
}

} // namespace Platform::Tools

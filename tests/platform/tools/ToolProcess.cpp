/*
 * Describes and launches a child process for tests: arguments and environment become
 * null-terminated pointer arrays before fork, the child points stdout and stderr into pipes and
 * stdin at /dev/null, optionally drops to the nobody ids, and execs the program. The parent keeps
 * the read ends in a RunningTool; Run is Start followed by Finish.
 */
#include "tests/platform/tools/ToolProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace Platform::Tools::Tests {

namespace {

constexpr uid_t kNobody = 65534;

// The pointers point into texts, which must outlive their use by execve; the trailing null ends
// the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ToolProcess::ToolProcess(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

// changes_ keeps one entry per name, so a later Set or Unset of the same name replaces an earlier
// one.
ToolProcess& ToolProcess::Set(const std::string& name, const std::string& value) {
    changes_[name] = value;
    return *this;
}

ToolProcess& ToolProcess::Unset(const std::string& name) {
    changes_[name] = std::nullopt;
    return *this;
}

ToolProcess& ToolProcess::Unprivileged() {
    unprivileged_ = true;
    return *this;
}

// Inherited variables named in changes_ are dropped, then each set one is appended: with PATH=/bin
// inherited and Set("PATH", "/x"), only PATH=/x remains, and an unset name simply disappears.
std::vector<std::string> ToolProcess::Environment() const {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (changes_.count(text.substr(0, text.find('='))) == 0) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes_) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

RunningTool ToolProcess::Start() const {
    std::vector<std::string> argvTexts{program_};
    argvTexts.insert(argvTexts.end(), args_.begin(), args_.end());
    std::vector<std::string> envTexts = Environment();
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<char*> envp = Pointers(envTexts);
    // Unprivileged has effect only when the test runs as root.
    const bool dropRoot = unprivileged_ && ::geteuid() == 0;

    int out[2];
    int err[2];
    // Close-on-exec keeps the pipe ends out of the executed program; the copies dup2 makes onto
    // descriptors 1 and 2 do not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        // Groups and gid are dropped before the uid, since after setresuid the process may no
        // longer change them; a failed drop exits with 126, a failed exec with 127.
        if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(126);
        }
        ::execve(program_.c_str(), argv.data(), envp.data());
        const char message[] = "exec failed\n";
        [[maybe_unused]] ssize_t ignored = ::write(2, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent closed its write ends above, so reading sees end of file once the child side
    // closes its copies.
    return RunningTool(pid, out[0], err[0]);
}

ToolResult ToolProcess::Run(std::chrono::milliseconds limit) const {
    return Start().Finish(limit);
}

} // namespace Platform::Tools::Tests

/*
 * Prepares and performs one start of a program. The constructor checks the name, builds the
 * child's environment from ours plus the overrides, with PathPrepend put ahead of PATH, and
 * resolves the program file. Spawn then builds argv and envp from those strings and calls
 * posix_spawn with file actions for the standard streams and a default signal state. Failure
 * formats every start error with the program name as it was given.
 */
#include "platform/runtime/ProcessLaunch.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Path.h"
#include "platform/runtime/ProgramLookup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <system_error>

extern char** environ;

namespace Platform::Runtime {

namespace {

std::string SystemMessage(int error) { return std::generic_category().message(error); }

// Initialises both posix_spawn objects and destroys them on every exit from Spawn, including the
// throws after a failed spawn.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

ProcessLaunch::ProcessLaunch(const ProcessStartInfo& startInfo) : startInfo_(startInfo) {
    const std::string& name = startInfo.FileName;
    if (name.empty()) throw ProcessStartException("Cannot start a process: no program was given.");

    // The child's environment: ours, with the overrides replacing variables of the same name.
    std::map<std::string, std::string> overrides = startInfo.Environment;
    std::string inheritedPath;
    // An overridden PATH is both the one the child gets and the one the bare name is searched in;
    // otherwise ours is used.
    if (auto it = overrides.find("PATH"); it != overrides.end())
        inheritedPath = it->second;
    else
        inheritedPath = Environment::GetVariable("PATH").value_or("");
    if (!startInfo.PathPrepend.empty()) {
        std::string path = ProgramLookup::JoinPath(startInfo.PathPrepend);
        // The prepended folders come before the inherited PATH, and an empty inherited PATH adds
        // no trailing ':'.
        if (!inheritedPath.empty()) path += ":" + inheritedPath;
        overrides["PATH"] = path;
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        // The name is the text before the first '='. An overridden variable is dropped here and
        // added back from the overrides, so each name appears once.
        if (overrides.count(text.substr(0, text.find('='))) == 0) environment_.push_back(std::move(text));
    }
    for (const auto& [key, value] : overrides) {
        // Only override names are checked: an empty name, or one containing '=', would not survive
        // the key=value form.
        if (key.empty() || key.find('=') != std::string::npos)
            throw ArgumentException("Invalid environment variable name '" + key + "'.", "Environment");
        environment_.push_back(key + "=" + value);
    }

    if (name.find('/') != std::string::npos) {
        // Relative to our current folder, not to the child's working folder.
        program_ = Path::GetFullPath(name);
    } else {
        // The search uses the same PATH the child will get, which may differ from ours.
        program_ = ProgramLookup::Find(name, startInfo.PathPrepend, inheritedPath);
        if (program_.empty()) throw Failure("the program was not found beside this program's executable or on PATH");
    }
}

ProcessStartException ProcessLaunch::Failure(const std::string& reason) const {
    return ProcessStartException("Cannot start '" + startInfo_.FileName + "': " + reason);
}

int ProcessLaunch::Spawn(int input, int output, int error) const {
    const std::string& name = startInfo_.FileName;
    std::vector<char*> argv;
    // argv[0] is the name as given, not the resolved file.
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& argument : startInfo_.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment_) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    SpawnActions spawn;
    if (input >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, input, STDIN_FILENO);
    if (output >= 0) posix_spawn_file_actions_adddup2(&spawn.actions, output, STDOUT_FILENO);
    if (error >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, error, STDERR_FILENO);
    else if (startInfo_.DiscardStandardError)
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (startInfo_.WorkingDirectory)
        posix_spawn_file_actions_addchdir_np(&spawn.actions, startInfo_.WorkingDirectory->c_str());
    // Nothing else of ours leaks into the child, whoever opened it without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);

    // A clean signal state: nothing blocked, nothing ignored (an ignored SIGPIPE would survive exec).
    sigset_t none, all;
    sigemptyset(&none);
    sigemptyset(&all);
    // Every catchable signal goes back to its default in the child; SIGKILL and SIGSTOP are
    // skipped because their disposition cannot be changed.
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&all, signal);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (startInfo_.CreateNewSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&spawn.attributes, flags);

    // glibc's posix_spawn reports a failed exec (and a failed file action) as its result.
    pid_t pid = -1;
    int result = posix_spawn(&pid, program_.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (result != 0) {
        // The chdir of the child fails with the same errors as the exec: tell them apart.
        struct stat folder {};
        const auto& workingDirectory = startInfo_.WorkingDirectory;
        if (workingDirectory && (stat(workingDirectory->c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)))
            throw Failure("the working folder '" + *workingDirectory + "' is not a folder: " + SystemMessage(result));
        // The resolved file is named only when it differs from the given name; for example "ls"
        // found as "/usr/bin/ls" reports "/usr/bin/ls: " before the system message.
        throw Failure(program_ != name ? program_ + ": " + SystemMessage(result) : SystemMessage(result));
    }
    return pid;
}

}  // namespace Platform::Runtime

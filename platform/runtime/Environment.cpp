/*
 * Reads and changes the process environment and looks up the effective user: variables through
 * getenv, setenv and unsetenv, user details through getpwuid_r and getpwnam_r into a buffer each
 * lookup owns, and the executable path through the /proc/self/exe link.
 */
#include "platform/runtime/Environment.h"

#include "platform/runtime/Exception.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace Platform::Runtime {

namespace {

// The user database entry of uid, read into caller-owned storage (getpwuid is not reentrant).
struct PasswdEntry {
    passwd entry{};
    std::vector<char> buffer;
    bool found = false;
};

// lookup: getpwuid_r or getpwnam_r with its key bound.
template <typename Lookup>
PasswdEntry LookUp(const Lookup& lookup) {
    PasswdEntry result;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1); then 4096 bytes are tried first.
    result.buffer.resize(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        passwd* found = nullptr;
        int error = lookup(&result.entry, result.buffer.data(), result.buffer.size(), &found);
        // ERANGE means the buffer was too small: it doubles, 4096, 8192 and so on, up to 1 MiB;
        // past that the entry counts as not found.
        if (error == ERANGE && result.buffer.size() < (1u << 20)) {
            result.buffer.resize(result.buffer.size() * 2);
            continue;
        }
        // No matching entry gives error 0 with found null, which also counts as not found.
        result.found = error == 0 && found != nullptr;
        return result;
    }
}

PasswdEntry LookUpUser(uid_t uid) {
    return LookUp([uid](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwuid_r(uid, entry, buffer, size, found);
    });
}

}  // namespace

std::optional<std::string> Environment::GetVariable(const std::string& name) {
    const char* value = getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void Environment::SetVariable(const std::string& name, const std::string& value) {
    // setenv rejects such names, so they fail here with an ArgumentException instead.
    if (name.empty() || name.find('=') != std::string::npos)
        throw ArgumentException("Invalid environment variable name.", "name");
    if (setenv(name.c_str(), value.c_str(), 1) != 0)
        throw Exception("Cannot set environment variable " + name + ": " + std::generic_category().message(errno));
}

void Environment::UnsetVariable(const std::string& name) {
    if (name.empty() || name.find('=') != std::string::npos)
        throw ArgumentException("Invalid environment variable name.", "name");
    unsetenv(name.c_str());
}

std::string Environment::HomeFolder() {
    auto home = GetVariable("HOME");
    // An empty HOME counts as unset and falls back to the user database, then to an empty string.
    if (home && !home->empty()) return *home;
    PasswdEntry user = LookUpUser(geteuid());
    if (user.found && user.entry.pw_dir != nullptr) return user.entry.pw_dir;
    return {};
}

std::string Environment::EffectiveUserName() {
    uid_t uid = geteuid();
    PasswdEntry user = LookUpUser(uid);
    if (user.found && user.entry.pw_name != nullptr) return user.entry.pw_name;
    // A uid without a user entry is named by its number, e.g. "1000".
    return std::to_string(uid);
}

uid_t Environment::EffectiveUserId() { return geteuid(); }

bool Environment::UserExists(const std::string& name) {
    return LookUp([&name](passwd* entry, char* buffer, size_t size, passwd** found) {
               return getpwnam_r(name.c_str(), entry, buffer, size, found);
           }).found;
}

std::string Environment::TempFolder() {
    auto tmp = GetVariable("TMPDIR");
    if (!tmp || tmp->empty()) return "/tmp/";
    // Always ends in a slash: TMPDIR=/var/tmp gives "/var/tmp/".
    if (tmp->back() != '/') tmp->push_back('/');
    return *tmp;
}

std::string Environment::ProcessPath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw Exception("Cannot read the path of the running executable: " +
                            std::generic_category().message(errno));
        // readlink does not terminate the text and truncates silently, so a length equal to the
        // buffer size may be cut off and the buffer doubles for another try.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

int Environment::ProcessId() { return static_cast<int>(getpid()); }

}  // namespace Platform::Runtime

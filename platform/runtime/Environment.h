#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Platform::Runtime {

// The process's environment and identity.
class Environment {
public:
    Environment() = delete;

    // The variable's value; nullopt when it is not set (an empty value is returned as "").
    static std::optional<std::string> GetVariable(const std::string& name);
    static void SetVariable(const std::string& name, const std::string& value);
    static void UnsetVariable(const std::string& name);

    // $HOME when set and not empty, else the effective user's entry in the user database.
    static std::string HomeFolder();
    // The effective user's name from the user database; the uid in decimal when it has no entry.
    static std::string EffectiveUserName();
    static uid_t EffectiveUserId();
    // True when the user database has an entry of that name.
    static bool UserExists(const std::string& name);
    // $TMPDIR when set and not empty, else "/tmp/"; always ends in "/".
    static std::string TempFolder();
    // Full path of the running executable.
    static std::string ProcessPath();
    static int ProcessId();
};

}  // namespace Platform::Runtime

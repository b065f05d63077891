#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Runtime {

// What Process::Start starts. The program runs directly, never through a shell.
struct ProcessStartInfo {
    // An absolute or relative path (relative to our current folder), or a bare name: looked up
    // in the PathPrepend folders, the folder of our own executable, then the absolute folders of
    // the child's PATH. Never in the current folder.
    std::string FileName;
    // Each passed to the program as it is.
    std::vector<std::string> Arguments;
    // Set in the child's environment, replacing inherited variables of the same name.
    std::map<std::string, std::string> Environment;
    std::optional<std::string> WorkingDirectory;
    bool RedirectStandardInput = false;
    bool RedirectStandardOutput = false;
    bool RedirectStandardError = false;
    // The child's standard error goes to /dev/null (RedirectStandardError takes precedence).
    bool DiscardStandardError = false;
    // Folders put first on this child's PATH, and searched first for a bare FileName.
    std::vector<std::string> PathPrepend;
    // Runs the child in a session of its own, detached from our terminal and process group, so
    // that signals sent to our group (Ctrl-C, a closing terminal) do not reach it.
    bool CreateNewSession = false;
};

}  // namespace Platform::Runtime

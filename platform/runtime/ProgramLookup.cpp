/*
 * Turns a bare program name into the path Process starts. The folders are gathered in search
 * order: the PathPrepend folders, the folder of our own executable, then the PATH entries. The
 * first absolute folder that holds a regular executable file of that name wins. JoinPath does the
 * reverse and joins a folder list back into one PATH value.
 */
#include "platform/runtime/ProgramLookup.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Runtime {

namespace {

// A directory with its execute bit set fails the S_ISREG check, so it never counts as a program.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Empty entries are kept: "a::b" gives "a", "", "b", and "" gives one "". The loop runs while
// start <= size so that a trailing ':' yields a final "" too; after the last entry start is size+1
// and the loop ends.
std::vector<std::string> SplitPath(const std::string& value) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        folders.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

}  // namespace

std::string ProgramLookup::Find(const std::string& name, const std::vector<std::string>& pathPrepend,
                                const std::string& path) {
    // An empty name comes back as "", the same as a miss.
    if (name.empty() || name.find('/') != std::string::npos) return name;
    std::vector<std::string> folders = pathPrepend;
    try {
        folders.push_back(Path::GetDirectoryName(Environment::ProcessPath()));
    } catch (const Exception&) {
        // Without /proc the own folder is unknown; PATH still serves.
    }
    for (auto& folder : SplitPath(path)) folders.push_back(std::move(folder));
    for (const auto& folder : folders) {
        // Relative entries (an empty one included) would search the current folder.
        if (folder.empty() || folder.front() != '/') continue;
        std::string candidate = Path::Combine(folder, name);
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::string ProgramLookup::JoinPath(const std::vector<std::string>& folders) {
    std::string joined;
    for (const auto& folder : folders) {
        if (!joined.empty()) joined += ':';
        joined += folder;
    }
    return joined;
}

}  // namespace Platform::Runtime

#pragma once

#include <string>
#include <vector>

namespace Platform::Runtime {

// Where a bare program name is found, as Process starts it.
class ProgramLookup {
public:
    ProgramLookup() = delete;

    // The first executable file of that name in the pathPrepend folders, the folder of our own
    // executable, then the folders of path (a PATH value). Relative folders are passed over, so
    // the current folder is never searched. A name with a "/" is returned as it is; "" when
    // nothing is found.
    static std::string Find(const std::string& name, const std::vector<std::string>& pathPrepend,
                            const std::string& path);
    // The folders as a PATH value.
    static std::string JoinPath(const std::vector<std::string>& folders);
};

}  // namespace Platform::Runtime

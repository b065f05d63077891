/*
 * Creates a private temporary folder for one run and removes it on destruction. The marker file
 * inside is never created here; Exists only reports whether something else has made it.
 */
#include "platform/tools/osascript/MarkerFolder.h"

#include "platform/tools/common/ToolError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Platform::Tools {

MarkerFolder::MarkerFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    // The slash is added only when missing, so "/tmp" and "/tmp/" give the same pattern.
    if (pattern.back() != '/') {
        pattern += '/';
    }
    pattern += "osascript.XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ToolError::ThrowErrno("cannot create a temporary folder in " + pattern, errno);
    }
    folder_ = pattern;
}

// The marker is removed before the folder; rmdir fails if anything else is left inside.
MarkerFolder::~MarkerFolder() {
    ::unlink(Marker().c_str());
    ::rmdir(folder_.c_str());
}

std::string MarkerFolder::Marker() const {
    return folder_ + "/authorized";
}

bool MarkerFolder::Exists() const {
    struct stat info {};
    // lstat makes a symbolic link named authorized count even when its target is missing.
    return ::lstat(Marker().c_str(), &info) == 0;
}

} // namespace Platform::Tools

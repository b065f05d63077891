/*
 * Creates a uniquely named folder with mkdtemp, keeps its canonical path, and deletes the whole
 * tree when destroyed.
 */
#include "tests/platform/tools/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace Platform::Tools::Tests {

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    pattern += "/quillnote-tools-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    // Resolved, so that paths the tools print compare equal to ours.
    path_ = std::filesystem::canonical(pattern).string();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::OpenToEveryone() const {
    ::chmod(path_.c_str(), 0777);
}

} // namespace Platform::Tools::Tests

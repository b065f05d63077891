// Stand-in for macOS's open: application bundles are started from their
// CFBundleExecutable; every other file or URL goes to xdg-open.
#include "platform/tools/common/ToolError.h"
#include "platform/tools/open/BundleLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>

using Platform::Tools::BundleLauncher;
using Platform::Tools::ToolError;

namespace {

// A relative path is resolved against the current directory, or left as it is when that cannot be
// read. Trailing slashes are stripped so that "X.app/" still ends in ".app". front() relies on
// main rejecting an empty argument.
std::string Absolute(const std::string& path) {
    std::string result = path;
    if (result.front() != '/') {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        if (!error) {
            result = (current / path).string();
        }
    }
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

// "scheme:..." as in "https://host/x" or "mailto:a@b"; a path never reaches here when the
// file exists.
bool LooksLikeUrl(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// execvp replaces the process on success, so the lines after it run only when xdg-open could not
// be started.
int OpenWithDesktop(const std::string& target) {
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
    ::execvp("xdg-open", argv);
    std::cerr << "open: cannot open " << target << ": xdg-open cannot be started ("
              << ToolError::ErrnoText(errno) << ")\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::cerr << "usage: open path-or-url\n";
        return 1;
    }
    const std::string target = argv[1];
    const std::string path = Absolute(target);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // The URL test looks at the argument as given, not at the absolute path built from it.
        if (LooksLikeUrl(target)) {
            return OpenWithDesktop(target);
        }
        std::cerr << "The file " << path << " does not exist.\n";
        return 1;
    }
    // Only folders whose path ends in ".app" are launched; everything else goes to xdg-open with
    // the original argument.
    if (!S_ISDIR(info.st_mode) || !path.ends_with(".app")) {
        return OpenWithDesktop(target);
    }
    try {
        BundleLauncher(path).Launch();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}

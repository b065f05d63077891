#pragma once

#include <string>

namespace Quillnote::Updater {

// Where the packages of the product are kept on this machine.
class Updater {
public:
    Updater() = delete;

    // The folder "Quillnote" in the user's local application-data folder (the platform's
    // application-support folder: ~/Library/Application Support on macOS, the XDG data home
    // here), as a full path without a trailing "/"; computed at every call, not created.
    // FormatException when the application-data folder does not exist or cannot be read.
    static std::string RootFolderPath();
    // The full local path of a path or a "file:" URL: "." and ".." resolved, repeated "/"
    // collapsed, no trailing "/". FormatException for a relative path.
    static std::string NormalizePath(const std::string& path);

private:
    // Empty when the folder does not exist or cannot be read.
    static std::string LocalApplicationDataFolder();
};

}  // namespace Quillnote::Updater

#pragma once

#include <string>

namespace Platform::Runtime {

// Path text operations; "/" is the only separator. Nothing here touches the file system
// except GetFullPath, which reads the current folder for a relative path.
class Path {
public:
    Path() = delete;

    // a + "/" + b, without doubling a trailing "/" of a. Empty a gives b, empty b gives a;
    // an absolute b replaces a.
    static std::string Combine(const std::string& a, const std::string& b);
    // The part after the last "/" ("" when the path ends with "/").
    static std::string GetFileName(const std::string& path);
    // GetFileName without its last "." and what follows it.
    static std::string GetFileNameWithoutExtension(const std::string& path);
    // The path without its last component and the separators before it; "" for "/" or a bare name.
    static std::string GetDirectoryName(const std::string& path);
    // Absolute form: relative to the current folder, "." and ".." resolved, "//" collapsed.
    // A trailing "/" is kept. Symbolic links are not resolved.
    static std::string GetFullPath(const std::string& path);
};

}  // namespace Platform::Runtime

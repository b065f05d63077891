#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Platform::Tools::Tests {

struct ZipEntry {
    enum class Kind { File, Folder, Link };
    Kind kind;
    std::string name;
    std::string data; // file content, or link target
    mode_t mode = 0644;
};

// Writes ZIP archives entry by entry with libarchive, names exactly as given: the
// archives a hostile or sloppy packer could produce.
class ZipWriter {
public:
    static ZipEntry File(std::string name, std::string content, mode_t mode = 0644);
    static ZipEntry Folder(std::string name, mode_t mode = 0755);
    static ZipEntry Link(std::string name, std::string target);

    // Stored (not compressed) when asked, so that a test can find and damage file bytes.
    static void Write(const std::string& path, const std::vector<ZipEntry>& entries,
                      bool stored = false);
};

} // namespace Platform::Tools::Tests

#pragma once

#include <string>

struct archive;

namespace Platform::Tools {

// Packs a file or folder into a ZIP archive with Unix modes and symbolic links, the way
// "ditto -c -k" does: a folder's content at the top level, or the folder itself with
// keepParent.
class ZipCreator {
public:
    ZipCreator(std::string source, std::string archivePath, bool keepParent);

    // Throws ToolError with the reason of the first failure; no archive is left then.
    void Run();

private:
    void Add(archive* writer, const std::string& diskPath, const std::string& entryName);
    void AddFolderContent(archive* writer, const std::string& diskPath, const std::string& prefix);

    std::string source_;
    std::string archivePath_;
    bool keepParent_;
};

} // namespace Platform::Tools

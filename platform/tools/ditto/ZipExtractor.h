#pragma once

#include <string>

struct archive;
struct archive_entry;

namespace Platform::Tools {

class DestinationTree;
class EntryPath;

// Unpacks a ZIP archive into a folder, keeping modes and symbolic links and leaving out
// resource forks. Stops at the first entry that cannot be written safely; what was
// written before it stays (inside the destination).
class ZipExtractor {
public:
    ZipExtractor(std::string archivePath, std::string destination);

    // Throws ToolError with the reason of the first failure.
    void Run();

private:
    void WriteEntry(archive* reader, archive_entry* entry, DestinationTree& tree);
    static void WriteFileData(archive* reader, archive_entry* entry, const EntryPath& path,
                              DestinationTree& tree);

    std::string archivePath_;
    std::string destination_;
};

} // namespace Platform::Tools

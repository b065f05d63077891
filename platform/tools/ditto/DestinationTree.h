#pragma once

#include "platform/tools/common/FileDescriptor.h"
#include "platform/tools/ditto/EntryPath.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Platform::Tools {

// The folder an archive is unpacked into. Every write goes through folder descriptors
// opened without following links, so an entry can never reach outside it: not through an
// absolute name, a ".." step, or a symbolic link placed by an earlier entry.
class DestinationTree {
public:
    // Creates the folder with any missing parents.
    explicit DestinationTree(const std::string& root);

    // Creates a folder for the entry; its mode and time are set by Finish, once everything
    // below it has been written (a read-only folder must still take its content).
    void MakeFolder(const EntryPath& path, mode_t mode, std::optional<timespec> modified);

    // Creates an empty file for the entry, replacing a file or link of that name, and
    // returns it open for writing.
    FileDescriptor CreateFile(const EntryPath& path);

    // Gives a written file the entry's mode and time. Set-user-ID and set-group-ID bits are
    // dropped: the owner is not restored (the files belong to whoever unpacks), so keeping
    // them would hand the unpacking user's rights to the archive's programs.
    static void FinishFile(const EntryPath& path, int fd, mode_t mode,
                           std::optional<timespec> modified);

    // Creates a symbolic link for the entry, replacing a file or link of that name.
    void MakeLink(const EntryPath& path, const std::string& target);

    // Applies the folder modes and times recorded by MakeFolder, deepest folders first.
    void Finish();

private:
    struct PendingFolder {
        EntryPath path;
        mode_t mode;
        std::optional<timespec> modified;
    };

    // Opens the folder that holds the entry's last component, creating missing folders on
    // the way when asked to; refuses links and files in the way.
    FileDescriptor OpenParent(const EntryPath& path, bool create) const;
    FileDescriptor OpenFolder(const EntryPath& path, std::size_t count, bool create) const;

    // Removes a file or link at the entry's last component; refuses a folder.
    static void ClearWayFor(const EntryPath& path, int parent, const char* noun);

    std::string root_;
    FileDescriptor rootFd_;
    std::vector<PendingFolder> pending_;
};

} // namespace Platform::Tools

/*
 * Writes unpacked entries under a root folder by walking each entry path one component at a time
 * with openat from a duplicate of the root descriptor, never following links. Files and links are
 * created in place after a file or link of the same name is removed. Folders are created at once,
 * but their modes and times are queued and applied by Finish, which must run after all content is
 * written, since a folder mode without write permission would block later entries.
 */
#include "platform/tools/ditto/DestinationTree.h"

#include "platform/tools/common/ToolError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace Platform::Tools {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void SetTimes(int fd, std::optional<timespec> modified) {
    if (!modified) {
        return;
    }
    // futimens takes the access time, then the modification time; UTIME_OMIT leaves the access
    // time untouched.
    const timespec times[2] = {{0, UTIME_OMIT}, *modified};
    ::futimens(fd, times); // a time that cannot be set is no reason to fail the unpacking
}

} // namespace

DestinationTree::DestinationTree(const std::string& root) : root_(root) {
    std::error_code error;
    // The root itself is opened without O_NOFOLLOW, so a link given as the root is followed; the
    // no-follow rule applies only below it.
    std::filesystem::create_directories(root, error);
    if (error) {
        throw ToolError("cannot create the destination " + root + ": " + error.message());
    }
    rootFd_.Reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_.IsOpen()) {
        ToolError::ThrowErrno("cannot open the destination " + root, errno);
    }
}

FileDescriptor DestinationTree::OpenFolder(const EntryPath& path, std::size_t count,
                                           bool create) const {
    // Works on a duplicate, so each step can replace current without closing rootFd_.
    FileDescriptor current(::fcntl(rootFd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (!current.IsOpen()) {
        ToolError::ThrowErrno("cannot open the destination " + root_, errno);
    }
    const auto& parts = path.Components();
    // count limits the walk: for a/b/c, count 2 opens a and then a/b, and count 3 also opens c.
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = parts[i].c_str();
        int fd = ::openat(current.Get(), name, kFolderFlags);
        // Creates only when the name is absent; EEXIST from a concurrent creator is accepted and
        // the name is opened again.
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.Get(), name, 0755) != 0 && errno != EEXIST) {
                ToolError::ThrowErrno("cannot create folder " + path.Prefix(i), errno);
            }
            fd = ::openat(current.Get(), name, kFolderFlags);
        }
        if (fd < 0) {
            // errno is saved before fstatat can overwrite it, so the final message reports why the
            // open failed.
            const int error = errno;
            struct stat info {};
            // O_NOFOLLOW makes openat fail on a link and O_DIRECTORY fails on a file; this check
            // turns those cases into clearer messages.
            if (::fstatat(current.Get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(info.st_mode)) {
                    throw ToolError("entry " + path.Name() +
                                    " would be written through the symbolic link " +
                                    path.Prefix(i));
                }
                if (!S_ISDIR(info.st_mode)) {
                    throw ToolError("entry " + path.Name() + " needs a folder where " +
                                    path.Prefix(i) + " is a file");
                }
            }
            ToolError::ThrowErrno("cannot open folder " + path.Prefix(i), error);
        }
        // Reset closes the parent's descriptor once the child is open, so the walk keeps only one
        // folder open between steps.
        current.Reset(fd);
    }
    return current;
}

FileDescriptor DestinationTree::OpenParent(const EntryPath& path, bool create) const {
    // Stops before the last component: for a/b/c it opens a/b.
    return OpenFolder(path, path.Components().size() - 1, create);
}

void DestinationTree::ClearWayFor(const EntryPath& path, int parent, const char* noun) {
    const char* name = path.Components().back().c_str();
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW examines a link at the name itself, not its target.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;
        }
        ToolError::ThrowErrno("cannot examine " + path.Relative(), errno);
    }
    // Refusing here means an existing folder and its content are never deleted by a later entry.
    if (S_ISDIR(info.st_mode)) {
        throw ToolError("entry " + path.Name() + " is a " + noun + " where a folder already is");
    }
    // With flags 0, unlinkat removes only non-folders, which matches the check above.
    if (::unlinkat(parent, name, 0) != 0) {
        ToolError::ThrowErrno("cannot replace " + path.Relative(), errno);
    }
}

void DestinationTree::MakeFolder(const EntryPath& path, mode_t mode,
                                 std::optional<timespec> modified) {
    // Opening the whole path creates and checks every folder, the entry's own included.
    OpenFolder(path, path.Components().size(), true);
    pending_.push_back({path, mode, modified});
}

FileDescriptor DestinationTree::CreateFile(const EntryPath& path) {
    FileDescriptor parent = OpenParent(path, true);
    ClearWayFor(path, parent.Get(), "file");
    // O_EXCL fails if something appeared at the name after ClearWayFor, and mode 0600 keeps the
    // file private until FinishFile sets its mode.
    FileDescriptor file(::openat(parent.Get(), path.Components().back().c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen()) {
        ToolError::ThrowErrno("cannot create " + path.Relative(), errno);
    }
    return file;
}

void DestinationTree::FinishFile(const EntryPath& path, int fd, mode_t mode,
                                 std::optional<timespec> modified) {
    // mode & 0777 keeps only the permission bits: 04755 becomes 0755.
    if (::fchmod(fd, mode & 0777) != 0) {
        ToolError::ThrowErrno("cannot set the mode of " + path.Relative(), errno);
    }
    SetTimes(fd, modified);
}

void DestinationTree::MakeLink(const EntryPath& path, const std::string& target) {
    FileDescriptor parent = OpenParent(path, true);
    ClearWayFor(path, parent.Get(), "symbolic link");
    if (::symlinkat(target.c_str(), parent.Get(), path.Components().back().c_str()) != 0) {
        ToolError::ThrowErrno("cannot create the symbolic link " + path.Relative(), errno);
    }
}

void DestinationTree::Finish() {
    // Sorted by component count, deepest first (a/b/c, then a/b, then a); a stable sort keeps
    // folders of equal depth in MakeFolder order, so a parent's mode is set only after its
    // children are done.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const PendingFolder& a, const PendingFolder& b) {
                         return a.path.Components().size() > b.path.Components().size();
                     });
    for (const PendingFolder& folder : pending_) {
        // With create false, a folder removed since MakeFolder makes this throw instead of being
        // created again.
        FileDescriptor fd = OpenFolder(folder.path, folder.path.Components().size(), false);
        if (::fchmod(fd.Get(), folder.mode & 0777) != 0) {
            ToolError::ThrowErrno("cannot set the mode of " + folder.path.Relative(), errno);
        }
        SetTimes(fd.Get(), folder.modified);
    }
    // Clearing makes a second Finish do nothing.
    pending_.clear();
}

} // namespace Platform::Tools

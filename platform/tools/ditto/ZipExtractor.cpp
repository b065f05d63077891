/*
 * Reads a ZIP archive entry by entry through libarchive and hands the writing to DestinationTree.
 * Run loops over the headers. WriteEntry checks each name through EntryPath, skips the root and
 * resource forks, and dispatches on the file type. WriteFileData streams a regular file's blocks
 * into the descriptor the tree creates. The tree's Finish is reached only after every entry has
 * been written, so a thrown error skips it.
 */
#include "platform/tools/ditto/ZipExtractor.h"

#include "platform/tools/common/FileDescriptor.h"
#include "platform/tools/common/ToolError.h"
#include "platform/tools/ditto/DestinationTree.h"
#include "platform/tools/ditto/EntryPath.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace Platform::Tools {

namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

[[noreturn]] void ThrowArchiveError(archive* reader) {
    const char* text = archive_error_string(reader);
    throw ToolError(text != nullptr ? text : "the archive could not be read");
}

// Gives nullopt when the archive stores no modification time, leaving the choice to the tree.
std::optional<timespec> ModifiedTime(archive_entry* entry) {
    if (!archive_entry_mtime_is_set(entry)) {
        return std::nullopt;
    }
    return timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
}

} // namespace

ZipExtractor::ZipExtractor(std::string archivePath, std::string destination)
    : archivePath_(std::move(archivePath)), destination_(std::move(destination)) {}

void ZipExtractor::Run() {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) {
        throw ToolError("out of memory");
    }
    // Only the central directory holds the entries' modes, so the streaming reader, which
    // sees local headers alone, would lose executable bits and links.
    archive_read_support_format_zip_seekable(reader.get());
    // The last argument is the block size libarchive reads the file in.
    if (archive_read_open_filename(reader.get(), archivePath_.c_str(), 64 * 1024) != ARCHIVE_OK) {
        ThrowArchiveError(reader.get());
    }
    DestinationTree tree(destination_);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // ARCHIVE_OK and ARCHIVE_WARN headers go on to be written; only worse statuses stop the
        // run.
        if (status < ARCHIVE_WARN) {
            ThrowArchiveError(reader.get());
        }
        WriteEntry(reader.get(), entry, tree);
    }
    tree.Finish();
}

void ZipExtractor::WriteEntry(archive* reader, archive_entry* entry, DestinationTree& tree) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        throw ToolError("an entry has a name that cannot be read");
    }
    // The refusal is checked before IsRoot, because a refused name also has no components.
    const EntryPath path(name);
    if (!path.Refusal().empty()) {
        throw ToolError(path.Refusal());
    }
    if (path.IsRoot() || path.IsResourceFork()) {
        // Resource forks would become extended attributes on a Mac; here they have no place.
        return;
    }
    // Hard links are refused before the type is looked at, whatever type the entry reports.
    if (archive_entry_hardlink(entry) != nullptr) {
        throw ToolError("entry " + path.Name() + " is a hard link, which is not supported");
    }
    // Only the permission bits are taken; the file type comes from archive_entry_filetype.
    const mode_t mode = archive_entry_perm(entry);
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
        tree.MakeFolder(path, mode, ModifiedTime(entry));
        break;
    case AE_IFREG:
        WriteFileData(reader, entry, path, tree);
        break;
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        // A missing target becomes empty, and LinkRefusal rejects an empty target.
        const std::string linkTarget = target != nullptr ? target : "";
        const std::string refusal = path.LinkRefusal(linkTarget);
        if (!refusal.empty()) {
            throw ToolError(refusal);
        }
        tree.MakeLink(path, linkTarget);
        break;
    }
    default:
        throw ToolError("entry " + path.Name() + " is neither a file, a folder nor a symbolic link");
    }
}

void ZipExtractor::WriteFileData(archive* reader, archive_entry* entry, const EntryPath& path,
                                 DestinationTree& tree) {
    FileDescriptor file = tree.CreateFile(path);
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Each block comes with its offset in the file, and pwrite below writes it at that
        // position.
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // A bad checksum comes as a warning; a file that does not match its archive is a failure.
        if (status != ARCHIVE_OK) {
            ThrowArchiveError(reader);
        }
        const char* bytes = static_cast<const char*>(block);
        // pwrite may write less than asked, so the loop advances the pointer, the count and the
        // offset until the block is done, retrying after a signal.
        while (size > 0) {
            const ssize_t written = ::pwrite(file.Get(), bytes, size, offset);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ToolError::ThrowErrno("cannot write " + path.Relative(), errno);
            }
            bytes += written;
            size -= static_cast<size_t>(written);
            offset += written;
        }
    }
    // Mode and time are applied only after all the data is in place.
    DestinationTree::FinishFile(path, file.Get(), archive_entry_perm(entry), ModifiedTime(entry));
}

} // namespace Platform::Tools

/*
 * Writes a ZIP archive from a file or folder tree on disk through libarchive. Run opens the writer
 * and picks the top-level names. Add writes each entry's header and data, and for a folder it then
 * recurses through AddFolderContent, so every folder entry comes before its content. Without
 * keepParent, a folder's children sit at the top of the archive; otherwise everything sits under
 * the source's last component. Any failure removes the partly written archive.
 */
#include "platform/tools/ditto/ZipCreator.h"

#include "platform/tools/common/FileDescriptor.h"
#include "platform/tools/common/ToolError.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

namespace Platform::Tools {

namespace {

struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Falls back to a general text when libarchive gives no message.
[[noreturn]] void ThrowArchiveError(archive* writer) {
    const char* text = archive_error_string(writer);
    throw ToolError(text != nullptr ? text : "the archive could not be written");
}

// Trailing slashes are stripped first, so "out/App/" gives "App" rather than an empty file name.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return std::filesystem::path(path).filename().string();
}

} // namespace

ZipCreator::ZipCreator(std::string source, std::string archivePath, bool keepParent)
    : source_(std::move(source)), archivePath_(std::move(archivePath)), keepParent_(keepParent) {}

void ZipCreator::Run() {
    struct stat info {};
    // lstat is used so that a symbolic link given as the source is archived as a link and not
    // followed.
    if (::lstat(source_.c_str(), &info) != 0) {
        ToolError::ThrowErrno("cannot read " + source_, errno);
    }
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    if (!writer) {
        throw ToolError("out of memory");
    }
    archive_write_set_format_zip(writer.get());
    archive_write_zip_set_compression_deflate(writer.get());
    if (archive_write_open_filename(writer.get(), archivePath_.c_str()) != ARCHIVE_OK) {
        ThrowArchiveError(writer.get());
    }
    try {
        // A source that is a file or a symbolic link, even a link to a folder, goes through Add
        // under its own name.
        if (S_ISDIR(info.st_mode) && !keepParent_) {
            AddFolderContent(writer.get(), source_, "");
        } else {
            Add(writer.get(), source_, LastComponent(source_));
        }
        if (archive_write_close(writer.get()) != ARCHIVE_OK) {
            ThrowArchiveError(writer.get());
        }
    } catch (...) {
        // The writer is released before the partial archive is removed. The exception is then
        // passed on unchanged.
        writer.reset();
        ::unlink(archivePath_.c_str());
        throw;
    }
}

void ZipCreator::AddFolderContent(archive* writer, const std::string& diskPath,
                                  const std::string& prefix) {
    // Names are collected first and checked for a listing error only after the loop ends.
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(diskPath, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) {
        throw ToolError("cannot list " + diskPath + ": " + error.message());
    }
    // A stable order makes the same folder give the same archive.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The prefix is either empty or ends in "/", so "App/" and "Info" give "App/Info".
        Add(writer, diskPath + "/" + name, prefix + name);
    }
}

void ZipCreator::Add(archive* writer, const std::string& diskPath, const std::string& entryName) {
    struct stat info {};
    if (::lstat(diskPath.c_str(), &info) != 0) {
        ToolError::ThrowErrno("cannot read " + diskPath, errno);
    }
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    // Mode, size and times are copied from lstat, so a regular file's size in the header matches
    // the bytes read below.
    archive_entry_copy_stat(entry.get(), &info);
    // Owners mean nothing to whoever unpacks; ditto leaves them out of ZIP archives too.
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);

    FileDescriptor file;
    if (S_ISDIR(info.st_mode)) {
        // The trailing slash marks the entry as a folder in the ZIP name.
        archive_entry_set_pathname(entry.get(), (entryName + "/").c_str());
        archive_entry_set_size(entry.get(), 0);
    } else if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(diskPath, error);
        if (error) {
            throw ToolError("cannot read the link " + diskPath + ": " + error.message());
        }
        archive_entry_set_pathname(entry.get(), entryName.c_str());
        archive_entry_set_symlink(entry.get(), target.c_str());
        archive_entry_set_size(entry.get(), 0);
    } else if (S_ISREG(info.st_mode)) {
        // O_NOFOLLOW makes the open fail if the path has become a symbolic link since the lstat
        // above.
        file.Reset(::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file.IsOpen()) {
            ToolError::ThrowErrno("cannot read " + diskPath, errno);
        }
        archive_entry_set_pathname(entry.get(), entryName.c_str());
    } else {
        throw ToolError(diskPath + " is neither a file, a folder nor a symbolic link");
    }

    // The header must be written before any data. Folders and links have no open file, so no data
    // is written for them.
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
        ThrowArchiveError(writer);
    }
    if (file.IsOpen()) {
        char buffer[64 * 1024];
        // Reads in 64 KiB blocks until end of file, retrying reads interrupted by a signal.
        for (;;) {
            const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ToolError::ThrowErrno("cannot read " + diskPath, errno);
            }
            if (count == 0) {
                break;
            }
            if (archive_write_data(writer, buffer, static_cast<size_t>(count)) < 0) {
                ThrowArchiveError(writer);
            }
        }
    }
    if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
        ThrowArchiveError(writer);
    }
    // A folder's content is added only after the folder's own entry is finished, so recursion
    // follows the nesting on disk.
    if (S_ISDIR(info.st_mode)) {
        AddFolderContent(writer, diskPath, entryName + "/");
    }
}

} // namespace Platform::Tools

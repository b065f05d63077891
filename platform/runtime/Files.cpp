#include "platform/runtime/Files.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

namespace Platform::Runtime {

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Closes a descriptor when leaving the scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Gives up ownership (the caller closes it).
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

int OpenFile(const std::string& path, int flags, const char* what) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Files::ThrowErrno(errno, std::string(what) + " " + Quoted(path));
    return fd;
}

// Writes every byte to fd, then closes it: close(2) can report a failed write-back (NFS, full
// disk), which must not be lost. With flushToDisk the bytes reach the disk before the close.
void WriteAndClose(FileDescriptor& file, const uint8_t* data, size_t size, bool flushToDisk, const std::string& what) {
    while (size > 0) {
        ssize_t written = write(file.Get(), data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            Files::ThrowErrno(errno, what);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    if (flushToDisk) {
        int result;
        do {
            result = fsync(file.Get());
        } while (result != 0 && errno == EINTR);
        if (result != 0) Files::ThrowErrno(errno, what);
    }
    if (close(file.Release()) != 0 && errno != EINTR) Files::ThrowErrno(errno, what);
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FileDescriptor file(OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, "Cannot write file"));
    WriteAndClose(file, data, size, false, "Cannot write file " + Quoted(path));
}

template <typename Container>
Container ReadAll(const std::string& path) {
    FileDescriptor file(OpenFile(path, O_RDONLY, "Cannot read file"));
    Container content;
    struct stat info {};
    if (fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = read(file.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            Files::ThrowErrno(errno, "Cannot read file " + Quoted(path));
        }
        if (count == 0) return content;
        content.insert(content.end(), buffer, buffer + count);
    }
}

// A hidden name beside path that no one can predict: "." + its file name + "." + eight letters.
std::string UnpredictableNameBeside(const std::string& path) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
    std::string name = "." + Path::GetFileName(path) + ".";
    for (int i = 0; i < 8; ++i) name += Letters[pick(random)];
    return Path::Combine(Path::GetDirectoryName(path), name);
}

// The names in the folder open at fd, "." and ".." left out, read before anything changes it
// (removing entries while reading a folder may skip some). fd stays open.
std::vector<std::string> ListNames(int fd, const std::string& displayPath) {
    const std::string what = "Cannot read folder " + Quoted(displayPath);
    // The listing's own descriptor: closedir closes it, and fd stays for the caller's calls.
    int listed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) Files::ThrowErrno(errno, what);
    DIR* directory = fdopendir(listed);
    if (directory == nullptr) {
        int error = errno;
        close(listed);
        Files::ThrowErrno(error, what);
    }
    struct Closer {
        DIR* d;
        ~Closer() { closedir(d); }
    } closer{directory};
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) Files::ThrowErrno(errno, what);
            return names;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
}

// Empties the folder open at fd (taking ownership of fd). Works through descriptors relative to
// their parent, with O_NOFOLLOW, so a link found inside (or swapped in meanwhile) is removed as
// a link and nothing outside the tree is touched.
void RemoveContents(int fd, const std::string& displayPath) {
    FileDescriptor folder(fd);
    const int parent = folder.Get();
    for (const std::string& name : ListNames(parent, displayPath)) {
        std::string childPath = Path::Combine(displayPath, name);
        struct stat info {};
        if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            int child = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (errno == ENOENT) continue;
                if (errno != ELOOP && errno != ENOTDIR)
                    Files::ThrowErrno(errno, "Cannot delete folder " + Quoted(childPath));
                // Replaced by a link or a file since it was listed: remove the entry itself.
            } else {
                RemoveContents(child, childPath);
                if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                    Files::ThrowErrno(errno, "Cannot delete folder " + Quoted(childPath));
                continue;
            }
        }
        if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
            Files::ThrowErrno(errno, "Cannot delete " + Quoted(childPath));
    }
}

// Gives the entry name of the folder open at parent its standard mode, and so everything below a
// folder. The mode is set through the name without following a link (should one have been
// swapped in since the entry was looked at, the call fails instead).
void NormalizeEntry(int parent, const std::string& name, const std::string& displayPath) {
    const std::string what = "Cannot set the mode of " + Quoted(displayPath);
    struct stat info {};
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) Files::ThrowErrno(errno, what);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return;
    const mode_t mode = S_ISDIR(info.st_mode) || (info.st_mode & S_IXUSR) != 0 ? 0755 : 0644;
    if ((info.st_mode & 07777) != mode && fchmodat(parent, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
        Files::ThrowErrno(errno, what);
    if (!S_ISDIR(info.st_mode)) return;

    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Files::ThrowErrno(errno, what);
    FileDescriptor folder(fd);
    for (const std::string& child : ListNames(folder.Get(), displayPath))
        NormalizeEntry(folder.Get(), child, Path::Combine(displayPath, child));
}

}  // namespace

std::exception_ptr Files::ErrorFromErrno(int errorNumber, const std::string& what, ErrnoMapping mapping) {
    std::string message = what + ": " + std::generic_category().message(errorNumber);
    bool denied = errorNumber == EPERM || (errorNumber == EACCES && mapping == ErrnoMapping::General);
    if (denied) return std::make_exception_ptr(AccessDeniedException(std::move(message)));
    return std::make_exception_ptr(IOException(std::move(message)));
}

void Files::ThrowErrno(int errorNumber, const std::string& what, ErrnoMapping mapping) {
    std::rethrow_exception(ErrorFromErrno(errorNumber, what, mapping));
}

bool Files::FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool Files::DirectoryExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Files::IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (a.empty() || b.empty() || stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string Files::GetRealPath(const std::string& path) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) ThrowErrno(errno, "Cannot resolve " + Quoted(path));
    return resolved.get();
}

bool Files::DirectoryReadable(const std::string& path) {
    return DirectoryExists(path) && access(path.c_str(), R_OK | X_OK) == 0;
}

void Files::CreateDirectory(const std::string& path) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    if (mkdir(path.c_str(), 0777) == 0) return;
    int error = errno;
    if (error == ENOENT) {
        std::string parent = Path::GetDirectoryName(path);
        if (!parent.empty() && parent != path) {
            CreateDirectory(parent);
            if (mkdir(path.c_str(), 0777) == 0) return;
            error = errno;
        }
    }
    // Someone else may have created it meanwhile; only a folder satisfies the call.
    if (error == EEXIST && DirectoryExists(path)) return;
    ThrowErrno(error, "Cannot create folder " + Quoted(path));
}

void Files::DeleteDirectory(const std::string& givenPath) {
    // A trailing "/" would make the calls below follow a link given as the path.
    std::string path = givenPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") throw ArgumentException("The root folder cannot be deleted.", "path");
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) ThrowErrno(errno, "Cannot delete folder " + Quoted(path));
    if (S_ISLNK(info.st_mode)) {
        if (unlink(path.c_str()) != 0) ThrowErrno(errno, "Cannot delete link " + Quoted(path));
        return;
    }
    if (!S_ISDIR(info.st_mode)) ThrowErrno(ENOTDIR, "Cannot delete folder " + Quoted(path));
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "Cannot delete folder " + Quoted(path));
    RemoveContents(fd, path);
    if (rmdir(path.c_str()) != 0) ThrowErrno(errno, "Cannot delete folder " + Quoted(path));
}

void Files::NormalizeModes(const std::string& folder) {
    if (folder.empty()) throw ArgumentException("The path is empty.", "folder");
    // A trailing "/" would make the calls follow a link given as the path.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    NormalizeEntry(AT_FDCWD, path, path);
}

void Files::DeleteFile(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, "Cannot delete file " + Quoted(path));
}

void Files::MoveDirectory(const std::string& from, const std::string& to) {
    std::string what = "Cannot move " + Quoted(from) + " to " + Quoted(to);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without RENAME_NOREPLACE: check, then rename.
        struct stat info {};
        if (lstat(to.c_str(), &info) == 0) ThrowErrno(EEXIST, what, ErrnoMapping::DirectoryRename);
        if (rename(from.c_str(), to.c_str()) == 0) return;
        error = errno;
    }
    ThrowErrno(error, what, ErrnoMapping::DirectoryRename);
}

void Files::MoveFile(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, "Cannot move " + Quoted(from) + " to " + Quoted(to));
}

void Files::CopyFile(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) ThrowErrno(error.value(), "Cannot copy " + Quoted(from) + " to " + Quoted(to));
}

void Files::WriteWhole(const std::string& path, const uint8_t* data, size_t size, Durability durability) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    // Errors name the file the caller asked for, not the passing name beside it.
    const std::string what = "Cannot write file " + Quoted(path);
    std::string temporary;
    int fd = -1;
    // A name that is taken (by chance, or by a planted entry) is passed over.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = UnpredictableNameBeside(path);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EINTR && (errno != EEXIST || attempt >= 9)) ThrowErrno(errno, what);
    }
    FileDescriptor file(fd);
    try {
        WriteAndClose(file, data, size, durability == Durability::Flushed, what);
        if (rename(temporary.c_str(), path.c_str()) != 0) ThrowErrno(errno, what);
    } catch (...) {
        unlink(temporary.c_str());
        throw;
    }
}

void Files::WriteAllBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteAll(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> Files::ReadAllBytes(const std::string& path) { return ReadAll<std::vector<uint8_t>>(path); }

void Files::WriteAllText(const std::string& path, const std::string& text) {
    WriteAll(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Files::ReadAllText(const std::string& path) { return ReadAll<std::string>(path); }

std::string Files::CreatePrivateTempDirectory(const std::string& prefix) {
    if (prefix.find('/') != std::string::npos)
        throw ArgumentException("The prefix must not contain '/'.", "prefix");
    std::string folder = Environment::TempFolder();
    std::string pattern = folder + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        ThrowErrno(errno, "Cannot create a private folder in " + Quoted(folder));
    return pattern;
}

}  // namespace Platform::Runtime

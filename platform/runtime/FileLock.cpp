#include "platform/runtime/FileLock.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Platform::Runtime {

namespace {

// How often a lock file removed by its holder right after it was opened is opened anew.
constexpr int Attempts = 10;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the path still names the file open at fd.
bool StillAtPath(int fd, const std::string& path) {
    struct stat held {}, there {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &there) == 0 && SameFile(held, there);
}

}  // namespace

FileLock::FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

FileLock::~FileLock() {
    // Removed before it is released: whoever opened it meanwhile finds, once it has the lock, that
    // the path names another file or none, and opens it anew.
    if (StillAtPath(fd_, path_)) unlink(path_.c_str());
    close(fd_);
}

std::unique_ptr<FileLock> FileLock::TryAcquire(const std::string& path) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    const std::string what = "Cannot lock '" + path + "'";
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // Read only, and without blocking: a FIFO planted at the path neither waits for a writer
        // nor gets one.
        int fd;
        do {
            fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ELOOP) throw IOException(what + ": it is a symbolic link");
            Files::ThrowErrno(errno, what);
        }
        // A hard link planted there would have the lock taken on, and the name removed from, a file
        // that is not the lock's.
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
            close(fd);
            throw IOException(what + ": it is no plain file of its own");
        }
        int locked;
        do {
            locked = flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) return nullptr;
            Files::ThrowErrno(error, what);
        }
        // The previous holder may have removed the file between the open and the lock.
        if (StillAtPath(fd, path)) return std::unique_ptr<FileLock>(new FileLock(path, fd));
        close(fd);
    }
    throw IOException(what + ": it was replaced " + std::to_string(Attempts) + " times while being locked");
}

}  // namespace Platform::Runtime

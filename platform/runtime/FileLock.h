#pragma once

#include <memory>
#include <string>

namespace Platform::Runtime {

// An exclusive lock on a named file, held while the object lives: one holder at a time, across
// processes and within one (flock(2), one open of the file per holder). The file is made for the
// lock and removed by its holder when released, so a lock file left by a holder that died takes
// nobody's place.
//
// Safe where another user may have put something at the path: a link is never followed and only
// a plain file is taken (nothing is ever written to it), and a new file is readable by its owner
// alone, so that no one else can take the lock to keep its owner out.
class FileLock {
public:
    // Takes the lock on the file at path, creating it (mode 0600) when it is missing; nullptr when
    // another holder has it. Never waits. Raises an AccessDeniedException when the file cannot be
    // made or opened for lack of permission, an IOException for anything else (a link, a file with
    // other names, or anything but a plain file at the path among them).
    static std::unique_ptr<FileLock> TryAcquire(const std::string& path);

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Removes the file while it is still the one locked, then releases the lock.
    ~FileLock();

    const std::string& Path() const { return path_; }

private:
    FileLock(std::string path, int fd);

    std::string path_;
    int fd_;
};

}  // namespace Platform::Runtime

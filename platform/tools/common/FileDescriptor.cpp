/*
 * Move-only ownership of one file descriptor, where -1 means none. Moves take the source's
 * descriptor through Release, which leaves the source at -1, and Reset closes whatever is held
 * before storing the new value.
 */
#include "platform/tools/common/FileDescriptor.h"

#include <unistd.h>

#include <utility>

namespace Platform::Tools {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    Reset();
}

void FileDescriptor::Reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // A failing close is ignored; the new value is stored either way.
    fd_ = fd;
}

int FileDescriptor::Release() noexcept {
    return std::exchange(fd_, -1);
}

} // namespace Platform::Tools

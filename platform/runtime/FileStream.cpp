/*
 * Puts a POSIX file descriptor behind the Stream interface, using one buffer for both directions.
 * At any moment the buffer holds either read-ahead bytes (readPos_ to readLen_) or pending writes
 * (writeLen_), never both: Read flushes pending writes first, and Write first gives back unread
 * read-ahead. Position reconciles the kernel offset with whatever the buffer holds. Seek flushes
 * and empties the buffer before moving. System-call failures go through ThrowErrno, which adds the
 * path and maps errno as Files does.
 */
#include "platform/runtime/FileStream.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Platform::Runtime {

namespace {

// For example, Create with write gives O_CLOEXEC|O_CREAT|O_TRUNC|O_RDWR. Append is always
// write-only, whatever write says.
int OpenFlags(FileStream::Mode mode, bool write) {
    using Mode = FileStream::Mode;
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case Mode::Create: flags |= O_CREAT | O_TRUNC; break;
    case Mode::Open: break;
    case Mode::OpenOrCreate: flags |= O_CREAT; break;
    case Mode::Append: flags |= O_CREAT | O_APPEND; break;
    }
    if (mode == Mode::Append) return flags | O_WRONLY;
    return flags | (write ? O_RDWR : O_RDONLY);
}

}  // namespace

FileStream::FileStream(const std::string& path, Mode mode, bool write, int bufferSize) : path_(path) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    if (bufferSize < 0) throw ArgumentOutOfRangeException("Non-negative number required.", "bufferSize");
    // This is checked before open so that a read-only request can never create or truncate a file
    // on disk.
    if (!write && (mode == Mode::CreateNew || mode == Mode::Create || mode == Mode::Append))
        throw ArgumentException("Creating, truncating or appending to a file needs write access.", "mode");

    do {
        // The 0666 mode applies only to a new file and is reduced by the process umask.
        fd_ = open(path.c_str(), OpenFlags(mode, write), 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowErrno(errno, "Cannot open file");

    struct stat info {};
    // A folder can be opened read-only, so it is rejected after the open and reported as EISDIR.
    // The descriptor is closed here because a constructor that throws runs no destructor of its
    // own.
    if (fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        // When fstat fails, info stays zeroed, so S_ISDIR is false and fstat's errno is the one
        // reported.
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd_);
        fd_ = -1;
        ThrowErrno(error, "Cannot open file");
    }
    canRead_ = mode != Mode::Append;
    canWrite_ = write;
    // Appending starts (and stays) at the end.
    canSeek_ = lseek(fd_, 0, mode == Mode::Append ? SEEK_END : SEEK_CUR) >= 0;
    // Only sizes above 1 get a buffer. With an empty buffer_, every Read and Write takes the
    // direct path, since any count is at least buffer_.size().
    if (bufferSize > 1) buffer_.resize(static_cast<size_t>(bufferSize));
}

FileStream::~FileStream() {
    try {
        FileStream::Dispose();
    } catch (...) {
        // A destructor cannot report the failed final write; call Dispose() to see it.
    }
}

void FileStream::ThrowErrno(int error, const char* what) const {
    Files::ThrowErrno(error, std::string(what) + " '" + path_ + "'");
}

void FileStream::ThrowIfNotSeekable() const {
    ThrowIfDisposed();
    if (!canSeek_) throw NotSupportedException("Stream does not support seeking.");
}

int64_t FileStream::SeekFile(int64_t offset, int whence) const {
    off_t result = lseek(fd_, offset, whence);
    if (result < 0) ThrowErrno(errno, "Cannot seek in file");
    return result;
}

int64_t FileStream::Length() const {
    ThrowIfNotSeekable();
    struct stat info {};
    if (fstat(fd_, &info) != 0) ThrowErrno(errno, "Cannot read the length of file");
    // Bytes still in the write buffer may reach past the end on disk.
    return std::max<int64_t>(info.st_size, Position());
}

int64_t FileStream::Position() const {
    ThrowIfNotSeekable();
    // The logical position is the kernel offset, minus the unread read-ahead, plus the unwritten
    // bytes. For example, after filling a 4096-byte buffer at offset 0 and consuming 100 bytes:
    // 4096 - 3996 + 0 = 100.
    return SeekFile(0, SEEK_CUR) - static_cast<int64_t>(readLen_ - readPos_) + static_cast<int64_t>(writeLen_);
}

void FileStream::SetPosition(int64_t position) {
    if (position < 0) throw ArgumentOutOfRangeException("Non-negative number required.", "position");
    Seek(position, SeekOrigin::Begin);
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    ThrowIfNotSeekable();
    // Pending writes go out first so they land at the offset they were buffered for.
    FlushWrites();
    // Current counts from the logical position, which lags the file offset by the read-ahead.
    if (origin == SeekOrigin::Current) offset -= static_cast<int64_t>(readLen_ - readPos_);
    // For example, a Current seek of +10 with 50 unread bytes becomes lseek(-40, SEEK_CUR).
    readPos_ = readLen_ = 0;
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return SeekFile(offset, whence);
}

int FileStream::ReadFile(uint8_t* buffer, int count) {
    ssize_t n;
    do {
        n = read(fd_, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) ThrowErrno(errno, "Cannot read file");
    return static_cast<int>(n);
}

void FileStream::WriteFile(const uint8_t* buffer, size_t count) {
    while (count > 0) {
        // write may accept fewer bytes than asked, so the loop carries on from where it stopped.
        ssize_t n = write(fd_, buffer, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "Cannot write file");
        }
        buffer += n;
        count -= static_cast<size_t>(n);
    }
}

int FileStream::Read(uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    if (!canRead_) throw NotSupportedException("Stream does not support reading.");
    if (count == 0) return 0;
    FlushWrites();
    // The buffer is refilled only once all read-ahead is consumed. Otherwise the call returns at
    // most what remains buffered, so a read can return fewer than count bytes before end of file.
    if (readPos_ == readLen_) {
        readPos_ = readLen_ = 0;
        // Large reads (and unbuffered streams) skip the buffer.
        if (static_cast<size_t>(count) >= buffer_.size()) return ReadFile(buffer, count);
        // For example, with a 4096-byte buffer and count 10, up to 4096 bytes are read in, 10 are
        // copied out, and the rest wait for the next Read.
        readLen_ = static_cast<size_t>(ReadFile(buffer_.data(), static_cast<int>(buffer_.size())));
        if (readLen_ == 0) return 0;
    }
    size_t n = std::min(static_cast<size_t>(count), readLen_ - readPos_);
    std::memcpy(buffer, buffer_.data() + readPos_, n);
    readPos_ += n;
    return static_cast<int>(n);
}

void FileStream::DiscardReadAhead() {
    if (readPos_ == readLen_) {
        readPos_ = readLen_ = 0;
        return;
    }
    // The offset moves back by the unread count so that the following write lands at the logical
    // position.
    if (canSeek_) SeekFile(-static_cast<int64_t>(readLen_ - readPos_), SEEK_CUR);
    readPos_ = readLen_ = 0;
}

void FileStream::Write(const uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    if (!canWrite_) throw NotSupportedException("Stream does not support writing.");
    if (count == 0) return;
    DiscardReadAhead();
    auto size = static_cast<size_t>(count);
    // For example, with 4000 bytes pending in a 4096-byte buffer, 200 new bytes first flush the
    // 4000. Data at least as large as the whole buffer is then written straight to the file.
    if (writeLen_ + size > buffer_.size()) {
        FlushWrites();
        if (size >= buffer_.size()) {
            WriteFile(buffer, size);
            return;
        }
    }
    std::memcpy(buffer_.data() + writeLen_, buffer, size);
    writeLen_ += size;
}

void FileStream::FlushWrites() {
    if (writeLen_ == 0) return;
    // writeLen_ is cleared before the write, so a failed write is not attempted again by a later
    // flush or by Dispose.
    size_t pending = std::exchange(writeLen_, 0);
    WriteFile(buffer_.data(), pending);
}

void FileStream::Flush() {
    ThrowIfDisposed();
    FlushWrites();
}

void FileStream::Dispose() {
    // A second Dispose does nothing.
    if (IsDisposed()) return;
    std::exception_ptr failure;
    // A failed flush is held rather than thrown so the descriptor is still closed. The flush error
    // takes precedence over a close error.
    try {
        FlushWrites();
    } catch (...) {
        failure = std::current_exception();
    }
    int fd = std::exchange(fd_, -1);
    Stream::Dispose();
    // close(2) is not retried on EINTR: on Linux the descriptor is gone either way.
    if (close(fd) != 0 && errno != EINTR && !failure)
        failure = Files::ErrorFromErrno(errno, "Cannot close file '" + path_ + "'");
    // The failure surfaces only after the stream is already marked disposed and its descriptor
    // closed.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Platform::Runtime

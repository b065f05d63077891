#pragma once

#include "platform/runtime/Stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Runtime {

// A file opened with open(2), with one buffer used for reading or for writing. Errors are raised
// as Files does: EACCES and EPERM as AccessDeniedException, others as IOException, with the path
// and the system's reason in the message. Not thread-safe.
class FileStream : public Stream {
public:
    enum class Mode {
        CreateNew,     // a new file; IOException when it exists
        Create,        // a new file, or the existing one truncated
        Open,          // an existing file
        OpenOrCreate,  // an existing file, or a new one
        Append,        // like OpenOrCreate, every write going to the end; write-only
    };

    // `write` opens for reading and writing (Append: writing only); CreateNew, Create and Append
    // need it (ArgumentException otherwise). A bufferSize of 0 or 1 turns buffering off.
    FileStream(const std::string& path, Mode mode, bool write, int bufferSize = 4096);
    ~FileStream() override;

    bool CanRead() const override { return !IsDisposed() && canRead_; }
    bool CanSeek() const override { return !IsDisposed() && canSeek_; }
    bool CanWrite() const override { return !IsDisposed() && canWrite_; }

    int64_t Length() const override;
    int64_t Position() const override;
    void SetPosition(int64_t position) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int Read(uint8_t* buffer, int count) override;
    void Write(const uint8_t* buffer, int count) override;
    // Writes buffered bytes to the file (no fsync).
    void Flush() override;
    // Writes what is buffered and closes the file; the destructor swallows errors of that write.
    void Dispose() override;

    const std::string& Name() const { return path_; }

protected:
    std::string ObjectName() const override { return "FileStream"; }

private:
    [[noreturn]] void ThrowErrno(int error, const char* what) const;
    void ThrowIfNotSeekable() const;
    void FlushWrites();
    // Drops read-ahead bytes, moving the file offset back to the logical position.
    void DiscardReadAhead();
    int64_t SeekFile(int64_t offset, int whence) const;
    int ReadFile(uint8_t* buffer, int count);
    void WriteFile(const uint8_t* buffer, size_t count);

    std::string path_;
    int fd_ = -1;
    bool canRead_ = false, canWrite_ = false, canSeek_ = false;
    std::vector<uint8_t> buffer_;
    size_t readPos_ = 0, readLen_ = 0;  // read-ahead bytes in buffer_
    size_t writeLen_ = 0;               // bytes waiting to be written
};

}  // namespace Platform::Runtime

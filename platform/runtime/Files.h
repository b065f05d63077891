#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Platform::Runtime {

// Files and folders. Failures are raised with the errno of the failing call mapped to a kind:
// a refused permission (EACCES, EPERM) is an AccessDeniedException, anything else an
// IOException; messages name the path and the system's reason.
class Files {
public:
    Files() = delete;

    // True for a file (links followed) that is not a folder.
    static bool FileExists(const std::string& path);
    // True for a folder (links followed).
    static bool DirectoryExists(const std::string& path);
    // True when both paths exist and name the same file or folder: the same device and inode,
    // links followed. False otherwise, also when either cannot be looked at.
    static bool IsSameFile(const std::string& a, const std::string& b);
    // The path as it lies on the disk: absolute, every link, "." and ".." resolved, no repeated
    // or trailing "/" (realpath(3)). The path must exist.
    static std::string GetRealPath(const std::string& path);
    // True for a folder (links followed) that this process may list and enter.
    static bool DirectoryReadable(const std::string& path);

    // Creates the folder and its missing parents; an existing folder is no error.
    static void CreateDirectory(const std::string& path);
    // Deletes the folder with everything below it. Symbolic links are removed, never followed;
    // a link given as the path is removed itself.
    static void DeleteDirectory(const std::string& path);
    // Gives the folder and every folder below it mode 0755, and every file below it 0755 when its
    // owner may execute it, else 0644: nothing writable by group or others, no set-user-ID,
    // set-group-ID or sticky bit. Symbolic links are left as they are and never followed, nor is
    // a link given as the path; other kinds of entry are left alone. Folders are opened to be
    // walked only once their mode lets their owner in.
    static void NormalizeModes(const std::string& folder);
    // A missing file is no error.
    static void DeleteFile(const std::string& path);
    // Renames a folder; an existing destination is an error. EACCES is reported as an
    // IOException here, EPERM stays an AccessDeniedException.
    static void MoveDirectory(const std::string& from, const std::string& to);
    // Renames a file, replacing an existing destination file (rename(2)).
    static void MoveFile(const std::string& from, const std::string& to);

    // Copies a file with its permission bits, replacing an existing destination file.
    static void CopyFile(const std::string& from, const std::string& to);

    // What a whole write promises once it has returned.
    enum class Durability {
        // The file is on the disk: it survives a crash of the system. For what must not be lost.
        Flushed,
        // The file may still be in the system's cache, and a crash of the system can lose it (the
        // previous file, or none, is then what is found). For a cache that can be fetched again;
        // it saves waiting for the disk.
        Cached,
    };
    // Writes a file whole or not at all: the bytes go to a new file beside path, under a name of
    // its own that is created exclusively (so nothing planted there, a link included, is ever
    // written through), which is flushed to the disk when durability says so and renamed over
    // path, replacing whatever entry is there (a link is replaced, not followed). When anything
    // fails the new file is removed, path is left as it was, and the error names path.
    static void WriteWhole(const std::string& path, const uint8_t* data, size_t size,
                           Durability durability = Durability::Flushed);

    static void WriteAllBytes(const std::string& path, const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> ReadAllBytes(const std::string& path);
    static void WriteAllText(const std::string& path, const std::string& text);
    static std::string ReadAllText(const std::string& path);

    // A new folder, only accessible to its owner (0700), in Environment::TempFolder(), whose name
    // is prefix followed by random characters. Returns its path (no trailing "/").
    static std::string CreatePrivateTempDirectory(const std::string& prefix);

    // How an errno value becomes an error kind.
    enum class ErrnoMapping {
        General,          // EACCES, EPERM -> AccessDeniedException; others -> IOException
        DirectoryRename,  // EPERM -> AccessDeniedException; others (EACCES too) -> IOException
    };
    // The error for errorNumber, with the message: what + ": " + the system's text for the errno.
    static std::exception_ptr ErrorFromErrno(int errorNumber, const std::string& what,
                                             ErrnoMapping mapping = ErrnoMapping::General);
    [[noreturn]] static void ThrowErrno(int errorNumber, const std::string& what,
                                        ErrnoMapping mapping = ErrnoMapping::General);
};

}  // namespace Platform::Runtime

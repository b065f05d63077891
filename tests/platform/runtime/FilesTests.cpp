/*
 * Tests the Files wrapper over POSIX file calls. The tests cover how errno values become
 * AccessDenied or IO errors and existence checks through links. They also cover creating, deleting
 * and normalizing trees without reaching through links, moving files and folders, whole-file reads
 * and writes, and atomic replacement of a file on a full or unflushable disk. Cases that need
 * dropped root rights, a file-size limit or a system-call filter run in a forked child, which
 * reports through its exit status or a pipe. Outcome and Entries turn a call or a folder into
 * strings, so cases can be compared as tables.
 */
#include "platform/runtime/Files.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/FileLock.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

using namespace Platform::Runtime;
using Quillnote::Testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Creates or truncates the file and writes content to it, "x" by default.
void Touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

// "AccessDenied", "IO", "Other" or "ok": the kind of error the call raised.
std::string Outcome(const std::function<void()>& call) {
    // AccessDeniedException is caught before IOException, so it reports as AccessDenied even if it
    // is also an IOException.
    try {
        call();
        return "ok";
    } catch (const AccessDeniedException&) {
        return "AccessDenied";
    } catch (const IOException&) {
        return "IO";
    } catch (...) {
        return "Other";
    }
}

TEST(FilesTests, ErrnoMappingTable) {
    using M = Files::ErrnoMapping;
    // One errno can map differently by context. EACCES is AccessDenied in general but IO for a
    // directory rename, while EPERM is AccessDenied in both.
    const std::tuple<int, M, std::string> cases[] = {
        {EACCES, M::General, "AccessDenied"},  {EPERM, M::General, "AccessDenied"},
        {EACCES, M::DirectoryRename, "IO"},    {EPERM, M::DirectoryRename, "AccessDenied"},
        {ENOENT, M::General, "IO"},            {ENOENT, M::DirectoryRename, "IO"},
        {EEXIST, M::DirectoryRename, "IO"},    {ENOTEMPTY, M::DirectoryRename, "IO"},
        {EROFS, M::General, "IO"},             {EXDEV, M::General, "IO"},
    };
    for (const auto& [error, mapping, expected] : cases) {
        SCOPED_TRACE(std::strerror(error));
        std::exception_ptr raised = Files::ErrorFromErrno(error, "Cannot move '/a' to '/b'", mapping);
        EXPECT_EQ(Outcome([&] { std::rethrow_exception(raised); }), expected);
        // The expected message is the given context, then ": ", then strerror of the code.
        EXPECT_EQ(Errors::Message(raised), std::string("Cannot move '/a' to '/b': ") + std::strerror(error));
    }
}

TEST(FilesTests, ExistenceTellsFilesFromFolders) {
    TempFolder dir;
    Touch(dir / "file");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link-to-file");
    fs::create_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "missing", dir / "dangling");
    // Links are followed: a link to a file counts as a file, and a dangling link counts as
    // neither.
    const std::tuple<std::string, bool, bool> cases[] = {
        {"file", true, false},         {"folder", false, true},         {"missing", false, false},
        {"link-to-file", true, false}, {"link-to-folder", false, true}, {"dangling", false, false},
    };
    for (const auto& [name, isFile, isFolder] : cases) {
        EXPECT_EQ(Files::FileExists(dir / name), isFile) << name;
        EXPECT_EQ(Files::DirectoryExists(dir / name), isFolder) << name;
    }
    // An empty path is neither a file nor a folder.
    EXPECT_FALSE(Files::FileExists(""));
    EXPECT_FALSE(Files::DirectoryExists(""));
}

TEST(FilesTests, CreateDirectoryMakesParentsAndAcceptsAnExistingFolder) {
    TempFolder dir;
    std::string deep = dir / "a/b/c";
    Files::CreateDirectory(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_NO_THROW(Files::CreateDirectory(deep));
    // A trailing slash on an existing folder is accepted too.
    EXPECT_NO_THROW(Files::CreateDirectory(dir / "a/b/c/"));

    Touch(dir / "file");
    EXPECT_THROW(Files::CreateDirectory(dir / "file"), IOException);
    // A path under a file fails as well, not only the file itself.
    EXPECT_THROW(Files::CreateDirectory(dir / "file/sub"), IOException);
}

TEST(FilesTests, DeleteDirectoryRemovesTheTreeButNotWhatLinksPointTo) {
    TempFolder dir;
    std::string outside = dir / "outside";
    fs::create_directories(outside + "/keep");
    Touch(outside + "/keep/file");
    Touch(dir / "outside-file");

    std::string tree = dir / "Quillnote.app.old";
    fs::create_directories(tree + "/Contents/MacOS/deep/deeper");
    Touch(tree + "/Contents/Info.plist");
    Touch(tree + "/Contents/MacOS/deep/deeper/bin");
    fs::create_directory(tree + "/empty");
    fs::create_directory_symlink(outside, tree + "/Contents/link-to-folder");
    fs::create_symlink(dir / "outside-file", tree + "/link-to-file");
    fs::create_symlink(dir / "nowhere", tree + "/dangling");
    // Narrows deep to owner-only rwx, so the delete must also handle a folder without group or
    // other bits.
    fs::permissions(tree + "/Contents/MacOS/deep", fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::owner_exec);

    // The delete must remove the links themselves, without descending into link-to-folder or
    // touching outside-file.
    Files::DeleteDirectory(tree);

    // symlink_status makes a leftover link at the path count too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside + "/keep/file"));
    EXPECT_TRUE(fs::exists(dir / "outside-file"));
}

TEST(FilesTests, DeleteDirectoryOfALinkRemovesOnlyTheLink) {
    TempFolder dir;
    fs::create_directory(dir / "target");
    Touch(dir / "target/file");
    fs::create_directory_symlink(dir / "target", dir / "link");

    fs::create_directory_symlink(dir / "target", dir / "link2");

    Files::DeleteDirectory(dir / "link");
    // With a trailing slash, path resolution would go through the link, yet only the link must be
    // removed.
    Files::DeleteDirectory(dir / "link2/");

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link2")));
    EXPECT_TRUE(fs::exists(dir / "target/file"));
}

TEST(FilesTests, DeleteDirectoryFailsForAMissingFolderOrAFile) {
    TempFolder dir;
    Touch(dir / "file");
    EXPECT_THROW(Files::DeleteDirectory(dir / "missing"), IOException);
    EXPECT_THROW(Files::DeleteDirectory(dir / "file"), IOException);
    EXPECT_TRUE(fs::exists(dir / "file"));
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // 01000000 lies above every bit in 07777, so a missing path never matches an expected mode.
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

// What an archive can set, and the standard mode each entry gets: nothing writable by others,
// nothing that runs with its owner's rights, executable only where its owner may execute it.
TEST(FilesTests, NormalizeModesGivesEveryFolderAndFileTheStandardModeAndLeavesLinks) {
    TempFolder dir;
    Touch(dir / "outside");
    chmod((dir / "outside").c_str(), 0666);
    fs::create_directories(dir / "outside-folder");
    chmod((dir / "outside-folder").c_str(), 0777);

    const std::string tree = dir / "Quillnote.app.new";
    // given is the mode set before normalizing and standard is the mode expected after. For
    // example, 0700 becomes 0755 because its owner may execute, 0611 becomes 0644 because only
    // others could execute it, and 04755 loses setuid to give 0755.
    struct Entry {
        const char* path;
        bool folder;
        mode_t given;
        mode_t standard;
    };
    // Parents before their content; folders get their modes once everything is in them.
    const std::vector<Entry> entries{
        {"", true, 0777, 0755},
        {"Contents", true, 0700, 0755},
        {"Contents/MacOS", true, 02777, 0755},
        {"Contents/MacOS/Quillnote", false, 0777, 0755},
        {"Contents/MacOS/setuid", false, 04755, 0755},
        {"Contents/MacOS/owner-only", false, 0700, 0755},
        {"Contents/MacOS/others-may-run", false, 0611, 0644},
        {"Contents/Info.plist", false, 0666, 0644},
        {"Contents/unreadable", false, 0, 0644},
        {"Contents/Resources", true, 0, 0755},
        {"Contents/Resources/deep", true, 01777, 0755},
        {"Contents/Resources/deep/file", false, 0600, 0644},
        {"Contents/Empty", true, 0777, 0755},
    };
    for (const Entry& entry : entries) {
        const std::string path = entry.path[0] ? tree + "/" + entry.path : tree;
        if (entry.folder)
            fs::create_directory(path);
        else
            Touch(path);
    }
    fs::create_symlink(dir / "outside", tree + "/Contents/link-to-file");
    fs::create_directory_symlink(dir / "outside-folder", tree + "/Contents/Resources/link-to-folder");
    // Modes are set in reverse order, deepest first, so a folder given mode 0, such as Resources,
    // is changed only after its content is done.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        ASSERT_EQ(chmod((entry->path[0] ? tree + "/" + entry->path : tree).c_str(), entry->given), 0);

    // A trailing slash on the tree is accepted.
    Files::NormalizeModes(tree + "/");

    for (const Entry& entry : entries) {
        const std::string path = entry.path[0] ? tree + "/" + entry.path : tree;
        EXPECT_EQ(ModeOf(path), entry.standard) << entry.path;
    }
    EXPECT_TRUE(fs::is_symlink(tree + "/Contents/link-to-file"));
    // The link targets keep 0666 and 0777, so no link was followed.
    EXPECT_EQ(ModeOf(dir / "outside"), 0666u);
    EXPECT_EQ(ModeOf(dir / "outside-folder"), 0777u);

    // A link given as the folder is left as it is, and so is what it points to.
    fs::create_directory_symlink(dir / "outside-folder", dir / "link");
    // Given a link in place of the folder, nothing changes, not even its target.
    Files::NormalizeModes(dir / "link");
    EXPECT_EQ(ModeOf(dir / "outside-folder"), 0777u);
    EXPECT_THROW(Files::NormalizeModes(dir / "missing"), IOException);
}

TEST(FilesTests, DeleteFileIgnoresAMissingFile) {
    TempFolder dir;
    Touch(dir / "Update.qnpkg");
    Files::DeleteFile(dir / "Update.qnpkg");
    EXPECT_FALSE(fs::exists(dir / "Update.qnpkg"));
    EXPECT_NO_THROW(Files::DeleteFile(dir / "Update.qnpkg"));
    Touch(dir / "plain");
    EXPECT_THROW(Files::DeleteFile(dir / "plain/file"), IOException) << "ENOTDIR is not a missing file";
}

TEST(FilesTests, MoveDirectoryRenamesAndRefusesAnExistingDestination) {
    TempFolder dir;
    fs::create_directories(dir / "Quillnote.app/Contents");
    Touch(dir / "Quillnote.app/Contents/Info.plist", "plist");

    Files::MoveDirectory(dir / "Quillnote.app", dir / "Quillnote.app.old");
    EXPECT_FALSE(fs::exists(dir / "Quillnote.app"));
    EXPECT_EQ(Files::ReadAllText(dir / "Quillnote.app.old/Contents/Info.plist"), "plist");

    fs::create_directory(dir / "empty-destination");
    Touch(dir / "file-destination");
    const std::pair<std::string, std::string> failures[] = {
        {"missing.app", "anywhere.app"},               // ENOENT
        {"Quillnote.app.old", "empty-destination"},    // exists, even though rename(2) would replace it
        {"Quillnote.app.old", "file-destination"},     // exists
        {"Quillnote.app.old", "no-folder/sub"},        // ENOENT in the destination's parent
    };
    for (const auto& [from, to] : failures) {
        EXPECT_EQ(Outcome([&] { Files::MoveDirectory(dir / from, dir / to); }), "IO") << from << " -> " << to;
    }
    EXPECT_TRUE(fs::exists(dir / "Quillnote.app.old/Contents/Info.plist"));
    // The empty destination must still be empty, not replaced by the moved folder.
    EXPECT_TRUE(fs::is_empty(dir / "empty-destination"));
}

TEST(FilesTests, MoveFileReplacesTheDestination) {
    TempFolder dir;
    Touch(dir / "partial", "new");
    Touch(dir / "Update.qnpkg", "old");
    Files::MoveFile(dir / "partial", dir / "Update.qnpkg");
    EXPECT_EQ(Files::ReadAllText(dir / "Update.qnpkg"), "new");
    EXPECT_FALSE(fs::exists(dir / "partial"));
    // partial was already moved away, so this second move has no source.
    EXPECT_THROW(Files::MoveFile(dir / "partial", dir / "x"), IOException);
}

// A refused permission must come out as the right kind: the installer re-runs itself as
// administrator on an access-denied error only. Root passes every permission check, so the
// calls run in a child that has dropped to an unprivileged user.
TEST(FilesTests, RefusedPermissionsGiveTheMappedKinds) {
    TempFolder dir;
    // Only the owner may write in the test folder, so the unprivileged child cannot change its
    // entries.
    fs::permissions(dir.Path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    std::string readOnly = dir / "readonly";
    fs::create_directories(readOnly + "/folder");
    Touch(readOnly + "/file");
    // readOnly is r-x for everyone, so creating, renaming or removing inside it is refused.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // In a sticky folder only the owner of an entry may rename it (EPERM for anyone else).
    std::string sticky = dir / "sticky";
    fs::create_directories(sticky + "/folder");
    Touch(sticky + "/file");
    // sticky is rwx for all plus the sticky bit.
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    // A lock file that only its owner may open.
    Touch(dir / "another.lock");
    fs::permissions(dir / "another.lock", fs::perms::owner_read | fs::perms::owner_write);

    // std::map iterates in key order, so the child's report comes out sorted by name, the same
    // order expected is written in.
    const std::map<std::string, std::function<void()>> calls = {
        {"MoveDirectory readonly", [&] { Files::MoveDirectory(readOnly + "/folder", readOnly + "/moved"); }},
        {"MoveFile readonly", [&] { Files::MoveFile(readOnly + "/file", readOnly + "/moved-file"); }},
        {"CreateDirectory readonly", [&] { Files::CreateDirectory(readOnly + "/Quillnote.app.new/Contents"); }},
        {"DeleteDirectory readonly", [&] { Files::DeleteDirectory(readOnly + "/folder"); }},
        {"DeleteFile readonly", [&] { Files::DeleteFile(readOnly + "/file"); }},
        {"WriteAllText readonly", [&] { Files::WriteAllText(readOnly + "/new", "x"); }},
        {"FileLock readonly", [&] { FileLock::TryAcquire(readOnly + "/Quillnote.app.lock"); }},
        {"FileLock of another", [&] { FileLock::TryAcquire(dir / "another.lock"); }},
        {"MoveDirectory sticky", [&] { Files::MoveDirectory(sticky + "/folder", sticky + "/moved"); }},
        {"MoveFile sticky", [&] { Files::MoveFile(sticky + "/file", sticky + "/moved-file"); }},
    };

    // The pipe carries the child's report back. The fork keeps the identity change out of the test
    // process.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string report;
        bool dropped = false;
        if (geteuid() == 0) {
            // Groups go first, then the group id, then the user id, since once the user id is
            // dropped the process may no longer change the other two.
            dropped = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                      setresuid(65534, 65534, 65534) == 0;
            if (!dropped) report = "cannot-drop\n";
        }
        if (report.empty()) {
            for (const auto& [name, call] : calls) {
                // As a non-root user the sticky entries and the lock file are our own: those cases say nothing.
                if (!dropped && (name.ends_with("sticky") || name.ends_with("another"))) continue;
                report += name + "=" + Outcome(call) + "\n";
            }
        }
        // A failed write makes the child exit with 2, which the parent's status check then
        // reports.
        if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process.
        _exit(0);
    }
    // The parent closes its write end first, or the read loop would never see end-of-file after
    // the child exits.
    close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(count));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (report == "cannot-drop\n") GTEST_SKIP() << "cannot switch to an unprivileged user here";

    std::string expected =
        "CreateDirectory readonly=AccessDenied\n"
        "DeleteDirectory readonly=AccessDenied\n"
        "DeleteFile readonly=AccessDenied\n";
    // The sticky and another cases are expected only when running as root, matching the cases the
    // child skips when it did not drop rights.
    if (geteuid() == 0) expected += "FileLock of another=AccessDenied\n";
    expected +=
        "FileLock readonly=AccessDenied\n"
        "MoveDirectory readonly=IO\n";
    if (geteuid() == 0) expected += "MoveDirectory sticky=AccessDenied\n";
    expected += "MoveFile readonly=AccessDenied\n";
    if (geteuid() == 0) expected += "MoveFile sticky=AccessDenied\n";
    expected += "WriteAllText readonly=AccessDenied\n";
    EXPECT_EQ(report, expected);
    EXPECT_TRUE(fs::exists(readOnly + "/folder"));
    EXPECT_TRUE(fs::exists(sticky + "/folder"));
}

TEST(FilesTests, BytesAndTextRoundTrip) {
    TempFolder dir;
    std::vector<uint8_t> bytes(200'000);
    // i * 7 is truncated to a byte, so the content cycles through varied values instead of
    // repeating one.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    Files::WriteAllBytes(dir / "bytes", bytes);
    EXPECT_EQ(Files::ReadAllBytes(dir / "bytes"), bytes);
    EXPECT_EQ(fs::file_size(dir / "bytes"), bytes.size());

    // The length 14 is passed so the embedded NUL and the text after it are kept.
    std::string text("line\n\0with nul", 14);
    Files::WriteAllText(dir / "bytes", text);  // replaces the longer content
    EXPECT_EQ(Files::ReadAllText(dir / "bytes"), text);

    Files::WriteAllBytes(dir / "empty", {});
    EXPECT_TRUE(Files::ReadAllBytes(dir / "empty").empty());

    EXPECT_THROW(Files::ReadAllText(dir / "missing"), IOException);
    // Reading a folder as a file is an IOException.
    EXPECT_THROW(Files::ReadAllBytes(dir.Path()), IOException);
    EXPECT_THROW(Files::WriteAllText(dir / "no-folder/file", "x"), IOException);
}

// The names in a folder, sorted, with the target of each link ("name -> target").
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink()) name += " -> " + fs::read_symlink(entry.path()).string();
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The write tests run every case once for each durability form.
const Files::Durability kBothForms[] = {Files::Durability::Flushed, Files::Durability::Cached};

const char* Name(Files::Durability durability) {
    return durability == Files::Durability::Flushed ? "Flushed" : "Cached";
}

TEST(FilesTests, WriteWholeReplacesThePathOrLeavesItAsItWas) {
    struct Case {
        const char* name;
        // Puts what lies at dir/package beforehand (and elsewhere in dir).
        std::function<void(const TempFolder& dir)> arrange;
        // "ok", or the error's kind as Outcome names it.
        const char* outcome;
        std::vector<std::string> entriesAfter;
        const char* contentAfter;  // of dir/package; nullptr when it is no file
    };
    const Case cases[] = {
        {"NewFile", [](const TempFolder&) {}, "ok", {"package"}, "new content"},
        {"ReplacesAFile", [](const TempFolder& d) { Touch(d / "package", "old"); }, "ok", {"package"},
         "new content"},
        // A link planted at the path is replaced: what it points to is never written.
        {"ReplacesALinkToAFile",
         [](const TempFolder& d) {
             Touch(d / "precious", "precious");
             fs::create_symlink(d / "precious", d / "package");
         },
         "ok", {"package", "precious"}, "new content"},
        {"ReplacesADanglingLink", [](const TempFolder& d) { fs::create_symlink(d / "planted", d / "package"); },
         "ok", {"package"}, "new content"},
        // The rename fails last: what was written beside it goes too.
        {"PathIsAFolder", [](const TempFolder& d) { fs::create_directory(d / "package"); }, "IO", {"package"},
         nullptr},
    };
    const std::string content = "new content";
    for (auto durability : kBothForms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(Name(durability)) + " " + c.name);
            // A fresh folder for each case and form keeps earlier entries out of Entries.
            TempFolder dir;
            c.arrange(dir);
            EXPECT_EQ(Outcome([&] {
                          Files::WriteWhole(dir / "package", reinterpret_cast<const uint8_t*>(content.data()),
                                            content.size(), durability);
                      }),
                      c.outcome);
            // Only the expected names may remain, so no temporary file was left beside the path.
            EXPECT_EQ(Entries(dir.Path()), c.entriesAfter);
            if (c.contentAfter) {
                EXPECT_FALSE(fs::is_symlink(dir / "package"));
                EXPECT_EQ(Files::ReadAllText(dir / "package"), c.contentAfter);
            }
            // precious must keep its content: the link was replaced, not written through.
            if (fs::exists(dir / "precious")) {
                EXPECT_EQ(Files::ReadAllText(dir / "precious"), "precious");
            }
        }
    }
}

// From here on, every fsync and fdatasync of this process fails with EIO, as on a disk that
// cannot take the bytes; nothing else changes. For a child process only.
bool FailFlushes() {
    // Loads the system-call number from seccomp_data. fsync jumps over one instruction to the EIO
    // return, fdatasync falls through to it, and every other call jumps to allow.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // PR_SET_NO_NEW_PRIVS must be set before a process without privileges may install a seccomp
    // filter.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A write that fails midway leaves the previous file and nothing beside it, and the error names
// the file asked for. The failures are made in a child: the file-size limit stands in for a full
// disk, a filter on the system calls for a disk that cannot flush. Only the flushed form waits
// for the disk, so only it sees the second.
TEST(FilesTests, WriteWholeThatFailsMidwayLeavesThePreviousFile) {
    struct Case {
        const char* name;
        Files::Durability durability;
        std::function<bool()> breakDisk;  // in the child; false when it could not
        int errorNumber;                  // of the error raised; 0: the write succeeds
    };
    auto fullDisk = [] {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // The 4096-byte limit is far below the 100,000 bytes written, so the write fails partway
        // through.
        rlimit limit{4096, 4096};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const Case cases[] = {
        {"FullDiskFlushed", Files::Durability::Flushed, fullDisk, EFBIG},
        {"FullDiskCached", Files::Durability::Cached, fullDisk, EFBIG},
        {"FlushFailsFlushed", Files::Durability::Flushed, FailFlushes, EIO},
        {"FlushFailsCached", Files::Durability::Cached, FailFlushes, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        Touch(dir / "package", "old");
        // The expected message is built before the fork, so the child compares against the
        // parent's text.
        const std::string expected = "Cannot write file '" + dir / "package" + "': " + std::strerror(c.errorNumber);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit codes 4, 1, 2 and 3 mean the disk could not be broken, the write succeeded when
            // it should have failed, the message differed, or another exception type was thrown.
            // Any of them fails the parent's check.
            if (!c.breakDisk()) _exit(4);
            std::vector<uint8_t> bytes(100'000, 'x');
            try {
                Files::WriteWhole(dir / "package", bytes.data(), bytes.size(), c.durability);
                _exit(c.errorNumber == 0 ? 0 : 1);
            } catch (const IOException& error) {
                _exit(error.Message() == expected ? 0 : 2);
            } catch (...) {
                _exit(3);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        // Only package remains, so no temporary file was left beside it, whether the write failed
        // or not.
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"package"});
        if (c.errorNumber == 0) {
            // The 100,000-byte write fully replaced the old content.
            EXPECT_EQ(fs::file_size(dir / "package"), 100'000u);
        } else {
            EXPECT_EQ(Files::ReadAllText(dir / "package"), "old");
        }
    }
}

TEST(FilesTests, PrivateTempDirectoryIsOwnerOnlyInTheTempFolder) {
    TempFolder dir;
    std::string first, second;
    {
        // TMPDIR points at the test folder only while the two folders are created.
        ScopedVariable tmpdir("TMPDIR", dir.Path());
        first = Files::CreatePrivateTempDirectory("quillnote-chown-");
        second = Files::CreatePrivateTempDirectory("quillnote-chown-");
    }
    // Two calls with the same prefix must give distinct folders.
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path().string(), dir.Path());
    EXPECT_TRUE(fs::path(first).filename().string().starts_with("quillnote-chown-"));
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 0700 is read, write and search for the owner only.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_THROW(Files::CreatePrivateTempDirectory("a/b"), ArgumentException);
}

}  // namespace

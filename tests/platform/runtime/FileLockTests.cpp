/*
 * Tests FileLock::TryAcquire on a lock file path. Only one holder may have the lock at a time,
 * whether it is this process or another process holding a flock on the same file. The file must be
 * created owner-only and be removed when the lock object goes. Anything at the path other than a
 * plain file of its own must be refused with IOException and left in place. Read returns a file's
 * whole content.
 */
#include "platform/runtime/FileLock.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Process.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace Platform::Runtime;
using Quillnote::Testing::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileLockTests, OneHolderAtATimeAndTheFileGoesWithTheLock) {
    TempFolder dir;
    const std::string path = dir / "Quillnote.app.lock";
    {
        const auto first = FileLock::TryAcquire(path);
        ASSERT_TRUE(first);
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Masking with 0077 keeps only the group and other bits, and all of them must be clear.
        EXPECT_EQ(info.st_mode & 0077, 0u) << "others could take the lock to keep its owner out";
        // A second attempt while the first lock is held fails, and so does a third.
        EXPECT_FALSE(FileLock::TryAcquire(path));
        EXPECT_FALSE(FileLock::TryAcquire(path));
    }
    // symlink_status makes even a link left at the path count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    const auto again = FileLock::TryAcquire(path);
    EXPECT_TRUE(again);

    // A file left by a holder that died is no lock: it is taken, and removed with the lock.
    const std::string left = dir / "left.lock";
    std::ofstream(left) << "";
    { EXPECT_TRUE(FileLock::TryAcquire(left)); }
    EXPECT_FALSE(fs::exists(left));
}

TEST(FileLockTests, AnotherProcessHoldingTheLockKeepsThisOneOut) {
    if (std::system("command -v flock >/dev/null") != 0) GTEST_SKIP() << "util-linux flock is not installed";
    TempFolder dir;
    const std::string path = dir / "Quillnote.app.lock";
    ProcessStartInfo startInfo;
    startInfo.FileName = "flock";
    // Holds the lock until told to let go, for 10 seconds at the most.
    const std::string holding = dir / "holding", release = dir / "release";
    // flock -o holds the lock on path while sh runs. In the script, $0 is the holding file and $1
    // is the release file. It polls 200 times every 0.05 s, so it lets go after 10 s even without
    // the release file.
    startInfo.Arguments = {"-o", path, "sh", "-c",
                           "touch \"$0\"; i=0; "
                           "while [ ! -e \"$1\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done",
                           holding, release};
    auto holder = Process::Start(startInfo);
    // Waiting for the holding file ensures flock already has the lock before this process tries.
    ASSERT_TRUE(Quillnote::Testing::Eventually([&] { return fs::exists(holding); }, std::chrono::seconds(10)));

    // The lock is held by another process, so TryAcquire here must fail.
    EXPECT_FALSE(FileLock::TryAcquire(path));
    std::ofstream(release) << "";
    ASSERT_TRUE(holder->WaitForExit(TimeSpan::FromSeconds(10)));
    const auto lock = FileLock::TryAcquire(path);
    EXPECT_TRUE(lock);
}

// What another user may have put where the lock file goes: nothing is followed, opened to wait,
// written, or taken for the lock.
TEST(FileLockTests, TakesNothingButAPlainFileOfItsOwn) {
    TempFolder dir;
    std::ofstream(dir / "secret") << "root only";
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> plant;
    };
    const std::vector<Case> cases{
        {"LinkToAFile", [&](const std::string& path) { fs::create_symlink(dir / "secret", path); }},
        {"LinkToNothing", [&](const std::string& path) { fs::create_symlink(dir / "created", path); }},
        {"Folder", [&](const std::string& path) { fs::create_directory(path); }},
        {"Fifo", [&](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        {"HardLink", [&](const std::string& path) { fs::create_hard_link(dir / "secret", path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".lock");
        c.plant(path);
        // Each planted entry must make TryAcquire throw IOException and must still be there
        // afterwards.
        EXPECT_THROW(FileLock::TryAcquire(path), IOException);
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    }
    EXPECT_EQ(Read(dir / "secret"), "root only");
    // The dangling link's target was never created, so the link was not followed.
    EXPECT_FALSE(fs::exists(dir / "created"));
}

}  // namespace

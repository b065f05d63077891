/*
 * Checks the three parts of UpdatePackage. WaitWhileWriting watches a child while its folder keeps
 * changing. Written measures a folder as bytes and entries. Unpack creates the destination and
 * runs the archiver with fixed arguments under a time limit. It turns failures into
 * InvalidDataException naming the package, and gives what was unpacked standard modes. Each test
 * writes a shell script in a temp folder and passes it as the child or the archiver, so every case
 * controls how the child behaves. Limit, 800 ms, is shared by the wait and unpack cases.
 */
#include "Quillnote.Html.Mac.Installer/UpdatePackage.h"

#include "InstallerTestSupport.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::Runtime;
using Testing::TempFolder;
using Testing::WriteScript;

// Reads a process id a script wrote with echo $$. stoi stops at the trailing newline.
int ReadPid(const std::string& path) { return std::stoi(Files::ReadAllText(path)); }

// ---- WaitWhileWriting -------------------------------------------------------------------

struct WaitCase {
    const char* name;
    // A child given the watched folder as $1.
    const char* script;
    // How many files, named f1 to fN, the folder holds before the child starts; the deleting case
    // removes them.
    int prefilledFiles;
    TimeSpan limit;
    // exited is the value WaitWhileWriting must return. atLeast and below bound how long the call
    // may take.
    bool exited;
    TimeSpan atLeast;
    TimeSpan below;
    // Lets gtest print the case by its name rather than its raw bytes.
    friend void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }
};

class WaitWhileWritingTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitWhileWritingTest, ReturnsWhenTheChildExitsOrTheFolderStaysUnchanged) {
    const WaitCase& c = GetParam();
    TempFolder temp;
    std::string folder = temp / "watched";
    Files::CreateDirectory(folder);
    for (int i = 1; i <= c.prefilledFiles; ++i) Files::WriteAllText(folder + "/f" + std::to_string(i), "data");
    WriteScript(temp / "child", c.script);

    ProcessStartInfo startInfo;
    startInfo.FileName = temp / "child";
    startInfo.Arguments = {folder};
    auto process = Process::Start(startInfo);

    Stopwatch elapsed = Stopwatch::StartNew();
    bool exited = UpdatePackage::WaitWhileWriting(*process, folder, c.limit);
    TimeSpan took = elapsed.Elapsed();
    // Read before Kill, so the check can see whether the wait left the child running.
    bool stillRunning = !process->HasExited();
    process->Kill();
    // Reaps the killed child so no process outlives the test.
    process->WaitForExit(TimeSpan::FromSeconds(5));

    EXPECT_EQ(exited, c.exited);
    // The returned flag must agree with whether the child is still running.
    EXPECT_EQ(stillRunning, !c.exited) << "the wait must neither kill the child nor return early";
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
}

const TimeSpan Limit = TimeSpan::FromMilliseconds(800);

// A child adding or removing a file every 0.2 s is never idle for 800 ms, so the wait runs until
// it exits after about 2 s. A folder that never changes gives false after Limit. Writing for about
// 1 s and then stalling gives false no sooner than 1 s plus Limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitWhileWritingTest,
    ::testing::Values(
        // A 12 s limit measures once a second: an exit is seen without waiting for the slice.
        WaitCase{"ExitsDuringTheFirstSlice", "exit 0", 0, TimeSpan::FromSeconds(12), true, TimeSpan::Zero,
                 TimeSpan::FromMilliseconds(900)},
        WaitCase{"KeepsAddingFilesLongerThanTheLimit",
                 "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.2; echo $i > \"$1/new$i\"; done", 0, Limit, true,
                 TimeSpan::FromMilliseconds(1900), TimeSpan::FromSeconds(5)},
        WaitCase{"KeepsDeletingFilesLongerThanTheLimit",
                 "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.2; rm \"$1/f$i\"; done", 10, Limit, true,
                 TimeSpan::FromMilliseconds(1900), TimeSpan::FromSeconds(5)},
        WaitCase{"WritesNothing", "exec sleep 30", 0, Limit, false, Limit, Limit + TimeSpan::FromSeconds(1)},
        // The idle time counts from the last change, not from the start.
        WaitCase{"WritesThenStalls", "for i in 1 2 3 4 5; do sleep 0.2; echo $i > \"$1/new$i\"; done; exec sleep 30",
                 0, Limit, false, TimeSpan::FromMilliseconds(1000) + Limit, TimeSpan::FromSeconds(4)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Written ------------------------------------------------------------------------------

TEST(UpdatePackageWritten, AMissingFolderIsEmpty) {
    TempFolder temp;
    // A folder that does not exist and an empty folder both measure as zero bytes and zero
    // entries.
    EXPECT_EQ(UpdatePackage::Written(temp / "missing"), (UpdatePackage::Measure{0, 0}));
    EXPECT_EQ(UpdatePackage::Written(temp.Path()), (UpdatePackage::Measure{0, 0}));
}

// Bytes come only from regular files: 5 + 7 + 3 = 15. There are 8 entries, and the link to the
// 10000-byte file adds none of its bytes.
TEST(UpdatePackageWritten, CountsEveryEntryAndTheBytesOfFilesWithoutFollowingLinks) {
    TempFolder temp;
    std::string root = temp / "bundle";
    Files::CreateDirectory(root + "/Contents/MacOS");
    Files::CreateDirectory(root + "/Empty");
    Files::WriteAllText(root + "/Contents/Info.plist", "12345");
    Files::WriteAllText(root + "/Contents/MacOS/app", "1234567");
    Files::WriteAllText(root + "/.hidden", "123");
    // Links to a large file and to a full folder outside: one entry each, no bytes.
    Files::CreateDirectory(temp / "outside");
    Files::WriteAllText(temp / "outside/big", std::string(10000, 'x'));
    std::filesystem::create_symlink(temp / "outside/big", root + "/link-to-file");
    std::filesystem::create_directory_symlink(temp / "outside", root + "/link-to-folder");

    // Contents, MacOS, Empty, Info.plist, app, .hidden, two links.
    EXPECT_EQ(UpdatePackage::Written(root), (UpdatePackage::Measure{15, 8}));
}

// ---- Unpack -------------------------------------------------------------------------------

struct UnpackCase {
    const char* name;
    // The fake archiver; it gets the archiver's arguments ($5 package, $6 destination).
    const char* script;
    // The message after "Update.qnpkg could not be unpacked: "; the limit's seconds follow a
    // message ending in "for ".
    const char* message;
    // Whether the archiver process must be gone once Unpack has thrown.
    bool killed;
    friend void PrintTo(const UnpackCase& c, std::ostream* out) { *out << c.name; }
};

class UnpackFailureTest : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackFailureTest, RaisesInvalidDataNamingThePackage) {
    const UnpackCase& c = GetParam();
    TempFolder temp;
    // Every script first writes its own pid to "<destination>.pid", so the test can check that a
    // killed archiver really ended.
    WriteScript(temp / "ditto", std::string("echo $$ > \"$6.pid\"\n") + c.script);
    std::string package = temp / "Update.qnpkg";
    Files::WriteAllText(package, "PK");

    std::string expected = std::string("Update.qnpkg could not be unpacked: ") + c.message;
    // Messages ending in "for " get FormatWholeSeconds(Limit) and " seconds." appended, which is
    // how the time-out message is built.
    if (expected.ends_with("for ")) expected += FormatWholeSeconds(Limit) + " seconds.";
    try {
        UpdatePackage::Unpack(package, temp / "dest", temp / "ditto", Limit);
        FAIL() << "Unpack returned";
    } catch (const InvalidDataException& error) {
        EXPECT_EQ(error.Message(), expected);
        // These failures carry no inner exception; only a failure to start does.
        EXPECT_EQ(error.InnerException(), nullptr);
    }
    if (c.killed) {
        // ProcessEnded waits up to 2 s, so a stalled archiver must have been killed rather than
        // left running.
        EXPECT_TRUE(Testing::ProcessEnded(ReadPid(temp / "dest.pid"), TimeSpan::FromSeconds(2)));
    }
}

// Standard error is trimmed of surrounding blanks, and an exit without standard error leaves
// nothing after the colon. A stall with standard error open times out. Closing standard error
// without exiting gives the "exit was never seen" message, and in both of these cases the archiver
// is killed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackFailureTest,
    ::testing::Values(
        UnpackCase{"NonZeroExitWithStandardError", "echo '  ditto: bad archive: CRC error  ' >&2\nexit 3",
                   "ditto: bad archive: CRC error", false},
        UnpackCase{"NonZeroExitWithoutStandardError", "exit 1", "", false},
        UnpackCase{"StallsWithStandardErrorOpen", "exec sleep 30", "nothing was written for ", true},
        UnpackCase{"ClosedStandardErrorButNeverExits", "exec 2>&-\nexec sleep 30",
                   "ditto exited, but its exit was never seen.", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatePackageUnpack, RunsTheArchiverWithItsArgumentsIntoACreatedFolder) {
    TempFolder temp;
    // The script records its arguments one to a line, and exits 9 when the destination is missing,
    // so a pass shows Unpack created the folder before starting it.
    WriteScript(temp / "ditto", "printf '%s\\n' \"$@\" > \"$6.args\"\n[ -d \"$6\" ] || exit 9");
    std::string package = temp / "Update.qnpkg";
    std::string destination = temp / "Applications/Quillnote.app.new";

    UpdatePackage::Unpack(package, destination, temp / "ditto", Limit);

    // Four fixed options come first, then the package and the destination, matching $5 and $6.
    EXPECT_EQ(Files::ReadAllText(destination + ".args"),
              "-x\n-k\n--norsrc\n--noqtn\n" + package + "\n" + destination + "\n");
}

// The archive's modes are the packer's: whatever the archiver gave, nothing unpacked is writable by
// others, runs with its owner's rights, or is closed to its owner.
TEST(UpdatePackageUnpack, GivesWhatWasUnpackedTheStandardModes) {
    TempFolder temp;
    // The script leaves a set-uid executable, an owner-only plist, a folder anyone can write, a
    // folder closed to everyone, and an owner-only root.
    WriteScript(temp / "ditto",
                "cd \"$6\" && mkdir -p Contents/MacOS Contents/Resources && echo x > Contents/MacOS/App &&"
                " echo y > Contents/Info.plist && ln -s Info.plist Contents/Link && chmod 4777 Contents/MacOS/App &&"
                " chmod 0600 Contents/Info.plist && chmod 0777 Contents/MacOS && chmod 0 Contents/Resources &&"
                " chmod 0700 .");
    const std::string destination = temp / "Quillnote.app.new";

    UpdatePackage::Unpack(temp / "Update.qnpkg", destination, temp / "ditto", Limit);

    std::map<std::string, std::filesystem::perms> modes;
    // The root is read with status. Entries are read with symlink_status so the link's own mode is
    // compared, not that of Info.plist.
    modes["."] = std::filesystem::status(destination).permissions();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination))
        modes[entry.path().lexically_relative(destination).string()] = entry.symlink_status().permissions();
    using std::filesystem::perms;
    // Folders and executables end as 0755 and other files as 0644. So the set-uid bit and write
    // access for others are removed, and access is restored to closed or owner-only entries. The
    // link keeps 0777.
    EXPECT_EQ(modes, (std::map<std::string, perms>{{".", perms(0755)},
                                                   {"Contents", perms(0755)},
                                                   {"Contents/Info.plist", perms(0644)},
                                                   {"Contents/Link", perms(0777)},
                                                   {"Contents/MacOS", perms(0755)},
                                                   {"Contents/MacOS/App", perms(0755)},
                                                   {"Contents/Resources", perms(0755)}}));
}

TEST(UpdatePackageUnpack, AMissingArchiverIsInvalidDataWithTheStartErrorInside) {
    TempFolder temp;
    try {
        UpdatePackage::Unpack(temp / "Update.qnpkg", temp / "dest", temp / "no-such-tool", Limit);
        FAIL() << "Unpack returned";
    } catch (const InvalidDataException& error) {
        // When the archiver cannot be started, a ProcessStartException becomes the inner
        // exception, and its message follows the package prefix.
        ASSERT_TRUE(Errors::Is<ProcessStartException>(error.InnerException()));
        EXPECT_EQ(error.Message(),
                  "Update.qnpkg could not be unpacked: " + Errors::Message(error.InnerException()));
    }
}

TEST(UpdatePackageUnpack, AFolderThatCannotBeCreatedFailsAsItIsBeforeAnyChildStarts) {
    TempFolder temp;
    // If the script ever ran, it would touch a file beside itself, since $0 is its own path.
    WriteScript(temp / "ditto", "touch \"$0.ran\"");
    Files::WriteAllText(temp / "file", "not a folder");

    // A destination under a regular file cannot be created, so IOException comes out unwrapped and
    // no ditto.ran file appears.
    EXPECT_THROW(UpdatePackage::Unpack(temp / "Update.qnpkg", temp / "file/dest", temp / "ditto", Limit), IOException);
    EXPECT_FALSE(Files::FileExists(temp / "ditto.ran"));
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

/*
 * Runs the built ditto tool to create zip archives from folders and to extract archives, whether
 * written by ditto or by ZipWriter, then compares the resulting trees with Listing. Listing maps
 * each relative path to its kind, mode and content, so one equality covers names, permissions and
 * data. The tests cover a round trip with modes and symbolic links, leaving resource-fork entries
 * out, failures on damaged or missing archives, and refusing entries that would land outside the
 * destination through "..", absolute paths or links. ExpectFailure fixes the shape of every
 * failure: a single line that starts with "ditto: " and the archive's file name.
 */
#include "tests/platform/tools/TestFiles.h"
#include "tests/platform/tools/ToolProcess.h"
#include "tests/platform/tools/ZipWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Platform::Tools::Tests {
namespace {

using Quillnote::Testing::TempFolder;

using Z = ZipWriter;

class DittoTest : public ::testing::Test {
protected:
    static ToolResult Ditto(std::vector<std::string> args) {
        return ToolProcess(ToolPath("ditto"), std::move(args)).Run();
    }

    // These are the only extraction flags the tool accepts; dropping -k or adding --rsrc is a
    // usage error, as UnknownFormsAreUsageErrors checks.
    static ToolResult Extract(const std::string& archive, const std::string& destination) {
        return Ditto({"-x", "-k", "--norsrc", "--noqtn", archive, destination});
    }

    // A failure is one line that names the archive.
    static void ExpectFailure(const ToolResult& result, const std::string& archiveName,
                              const std::string& fragment) {
        // rfind(prefix, 0) == 0 means err starts with the prefix. The size check requires reason
        // text beyond the prefix and its newline, and the newline at size() - 1 means err holds
        // exactly one line. An empty fragment is always found, so callers pass "" to check only
        // the format.
        EXPECT_NE(result.exitCode, 0);
        const std::string prefix = "ditto: " + archiveName + ": ";
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_GT(result.err.size(), prefix.size() + 1) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(fragment), std::string::npos) << result.err;
    }

    TempFolder temp_;
};

TEST_F(DittoTest, CreatedArchiveUnpacksToTheSameTreeWithModesAndLinks) {
    const std::string source = temp_ / "Source.app";
    WriteFile(source + "/Contents/MacOS/Tool", "#!/bin/sh\necho hi\n", 0755);
    WriteFile(source + "/Contents/Info.plist", "<plist/>", 0644);
    WriteFile(source + "/Contents/Resources/secret", "s", 0600);
    WriteFile(source + "/Contents/Resources/name with blank.txt", "b", 0644);
    WriteFile(source + "/Contents/Resources/R\xC3\xA9sum\xC3\xA9.txt", "u", 0640);
    WriteFile(source + "/Contents/Frameworks/Kit/Versions/A/Kit", "k", 0755);
    // Both links are relative and resolve inside the tree, so extraction must recreate them as
    // links, not refuse them.
    std::filesystem::create_directory_symlink("A", source + "/Contents/Frameworks/Kit/Versions/Current");
    std::filesystem::create_symlink("Versions/Current/Kit", source + "/Contents/Frameworks/Kit/Kit");
    std::filesystem::create_directories(source + "/Contents/Empty");
    // An empty folder with a restrictive mode checks that folders with no files are archived and
    // that their modes survive.
    std::filesystem::permissions(source + "/Contents/Empty", std::filesystem::perms(0700));
    const auto expected = Listing(source);

    ASSERT_EQ(Ditto({"-c", "-k", source, temp_ / "content.zip"}).exitCode, 0);
    const ToolResult content = Extract(temp_ / "content.zip", temp_ / "out/App.app.new");
    ASSERT_EQ(content.exitCode, 0) << content.err;
    EXPECT_EQ(Listing(temp_ / "out/App.app.new"), expected);

    // With --keepParent the folder itself is the archive's single top-level entry.
    ASSERT_EQ(Ditto({"-c", "-k", "--keepParent", source, temp_ / "parent.zip"}).exitCode, 0);
    ASSERT_EQ(Extract(temp_ / "parent.zip", temp_ / "parent").exitCode, 0);
    EXPECT_EQ(Listing(temp_ / "parent/Source.app"), expected);
    // With --keepParent, parent must hold exactly one entry, Source.app.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_ / "parent"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(DittoTest, ResourceForksAreLeftOutAndModesApplied) {
    // Entries under __MACOSX/ and names starting with "._" are resource forks and must not appear
    // in the result. "./Deep/er/file" has no folder entries for its parents, so extraction has to
    // create them.
    Z::Write(temp_ / "Update.qnpkg",
             {Z::Folder("__MACOSX/"),
              Z::File("__MACOSX/Contents/._Info.plist", "fork"),
              Z::File("Contents/._Info.plist", "fork"),
              Z::File("Contents/Info.plist", "plist"),
              Z::File("Contents/MacOS/Quillnote", "exe", 04755),
              Z::Folder("Contents/Locked/", 0555),
              Z::File("Contents/Locked/inside", "ro", 0444),
              Z::File("./Deep/er/file", "implicit parents")});

    // The destination's missing parents are created too.
    const ToolResult result = Extract(temp_ / "Update.qnpkg", temp_ / "a/b/App.app.new");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Entries given no mode come out as 644 for files and 755 for folders.
    const std::map<std::string, std::string> expected{
        {"Contents", "dir 755"},
        {"Contents/Info.plist", "file 644 plist"},
        {"Contents/MacOS", "dir 755"},
        // Set-user-ID is not kept: the owner is whoever unpacks.
        {"Contents/MacOS/Quillnote", "file 755 exe"},
        {"Contents/Locked", "dir 555"},
        {"Contents/Locked/inside", "file 444 ro"},
        {"Deep", "dir 755"},
        {"Deep/er", "dir 755"},
        {"Deep/er/file", "file 644 implicit parents"},
    };
    EXPECT_EQ(Listing(temp_ / "a/b/App.app.new"), expected);
}

TEST_F(DittoTest, DamagedArchivesFailWithLibarchivesReason) {
    // Stored uncompressed, the 4000 payload bytes appear verbatim in the archive, so find(payload)
    // locates them and changing the byte at offset 100 damages the data without touching the zip
    // structure.
    const std::string payload(4000, 'Q');
    Z::Write(temp_ / "good.zip", {Z::File("Contents/data", payload)}, /*stored=*/true);
    const std::string good = ReadFile(temp_ / "good.zip");

    std::string corrupted = good;
    corrupted[corrupted.find(payload) + 100] = 'X';
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"corrupted.qnpkg", corrupted},
        {"truncated.qnpkg", good.substr(0, good.size() / 2)},
        {"cut-end.qnpkg", good.substr(0, good.size() - 10)},
        {"text.qnpkg", "this is no archive\n"},
        {"empty.qnpkg", ""},
    };
    // Each damaged archive gets its own output folder, so no case extracts on top of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(temp_ / c.name, c.bytes);
        ExpectFailure(Extract(temp_ / c.name, temp_ / ("out-" + c.name)), c.name, "");
    }
    ExpectFailure(Extract(temp_ / "missing.qnpkg", temp_ / "out-missing"), "missing.qnpkg", "");
    // An archive that cannot be opened must not leave its destination folder behind.
    EXPECT_FALSE(Exists(temp_ / "out-missing"));
}

TEST_F(DittoTest, HostileArchivesWriteNothingOutsideTheDestination) {
    const std::string outside = temp_ / "outside";
    struct Case {
        std::string name;
        std::vector<ZipEntry> entries;
        std::string fragment;
    };
    // inner-dotdot is refused even though it would stay inside, because any ".." step is rejected.
    // climbing-after-a-link is refused because up, at a/b, already leads to the destination's
    // root, so l would climb past it.
    const std::vector<Case> cases{
        {"dotdot", {Z::File("Contents/ok", "1"), Z::File("../escaped", "x")},
         "entry ../escaped would be written outside the destination"},
        {"deep-dotdot", {Z::File("Contents/../../escaped", "x")},
         "entry Contents/../../escaped would be written outside the destination"},
        {"inner-dotdot", {Z::File("Contents/../Contents/x", "x")}, "has a \"..\" step"},
        {"absolute", {Z::File(outside + "/escaped", "x")},
         "entry " + outside + "/escaped would be written outside the destination"},
        {"link-out-then-through",
         {Z::Link("evil", "../../outside"), Z::File("evil/escaped", "x")},
         "entry evil is a symbolic link to ../../outside, which leads outside the destination"},
        {"absolute-link-then-through",
         {Z::Link("evil", outside), Z::File("evil/escaped", "x")},
         "which leads outside the destination"},
        {"inner-link-then-through",
         {Z::Folder("Contents/"), Z::Link("inner", "Contents"), Z::File("inner/x", "x")},
         "entry inner/x would be written through the symbolic link inner"},
        {"link-then-folder-through",
         {Z::Link("inner", "."), Z::Folder("inner/sub/")},
         "would be written through the symbolic link inner"},
        {"climbing-after-a-link",
         {Z::Link("a/b/up", "../.."), Z::Link("a/b/l", "up/../../..")},
         "which could lead outside the destination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = temp_ / c.name;
        // The destination is root/sub/dest, so ".." and links from it land in other parts of root;
        // comparing Listing(root) before and after catches those writes, and outside catches
        // absolute ones.
        std::filesystem::create_directories(root + "/sub");
        std::filesystem::create_directories(outside);
        Z::Write(root + "/Update.qnpkg", c.entries);
        const auto before = Listing(root);

        ExpectFailure(Extract(root + "/Update.qnpkg", root + "/sub/dest"), "Update.qnpkg", c.fragment);

        auto after = Listing(root);
        // Anything under sub/dest is ignored, since a failed extraction may leave partial output
        // there; only writes elsewhere count.
        std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("sub/dest"); });
        EXPECT_EQ(after, before);
        EXPECT_TRUE(Listing(outside).empty());
    }
}

TEST_F(DittoTest, UnknownFormsAreUsageErrors) {
    // In order: a resource-fork flag, no -k, no destination, both -x and -c, and no arguments.
    const std::vector<std::vector<std::string>> cases{
        {"-x", "-k", "--rsrc", "a.zip", "dest"},
        {"-x", "a.zip", "dest"},
        {"-x", "-k", "a.zip"},
        {"-x", "-c", "-k", "a", "b"},
        {},
    };
    for (const auto& args : cases) {
        const ToolResult result = Ditto(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("usage: ditto"), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace Platform::Tools::Tests

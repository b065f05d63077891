/*
 * Tables of paths check how Path splits a path into its file name, its name without extension and
 * its folder. Further tables check how Combine joins two parts and how GetFullPath folds dot
 * segments and repeated separators. Relative paths given to GetFullPath start at the process's
 * current folder, and an empty path is rejected.
 */
#include "platform/runtime/Path.h"

#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Platform::Runtime;

namespace {

// One row: the input path and the results expected from the three split functions.
struct PathCase {
    std::string path;
    std::string fileName;
    std::string withoutExtension;
    std::string directory;
};

TEST(PathTests, SplitsPathsIntoFolderAndName) {
    // A trailing separator gives an empty name but keeps the folder, and only the last extension
    // is dropped. The root's own folder is empty, while a top-level entry's folder is the root. A
    // name that starts with a dot has nothing left once its extension is removed.
    const PathCase cases[] = {
        {"/Applications/Quillnote.app", "Quillnote.app", "Quillnote", "/Applications"},
        {"/tmp/Update.qnpkg", "Update.qnpkg", "Update", "/tmp"},
        {"/a/b/archive.tar.gz", "archive.tar.gz", "archive.tar", "/a/b"},
        {"/a/b/", "", "", "/a/b"},
        {"/a//b", "b", "b", "/a"},
        {"/top", "top", "top", "/"},
        {"/", "", "", ""},
        {"name", "name", "name", ""},
        {"rel/name.", "name.", "name", "rel"},
        {"/home/.bashrc", ".bashrc", "", "/home"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Path::GetFileName(c.path), c.fileName);
        EXPECT_EQ(Path::GetFileNameWithoutExtension(c.path), c.withoutExtension);
        EXPECT_EQ(Path::GetDirectoryName(c.path), c.directory);
    }
}

TEST(PathTests, CombineJoinsWithOneSeparator) {
    // A second part that starts at the root replaces the first, and an empty part on either side
    // leaves the other unchanged.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/Applications", "Quillnote.app", "/Applications/Quillnote.app"},
        {"/tmp/", "Quillnote.noindex", "/tmp/Quillnote.noindex"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"/home/u", "Library/Application Support", "/home/u/Library/Application Support"},
        {"/home/u", "/etc/passwd", "/etc/passwd"},
    };
    for (const auto& [a, b, expected] : cases) EXPECT_EQ(Path::Combine(a, b), expected) << a << " + " << b;
}

TEST(PathTests, GetFullPathResolvesDotsAndDoubleSeparators) {
    // Going above the root stays at the root, and a trailing separator is kept unless a final
    // dot-dot removes the last segment.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/a//b///c", "/a/b/c"},
        {"/../../x", "/x"},
        {"/a/b/..", "/a"},
        {"/a/b/", "/a/b/"},
        {"/", "/"},
        {"/a/..", "/"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(Path::GetFullPath(input), expected) << input;
}

TEST(PathTests, GetFullPathOfARelativePathStartsAtTheCurrentFolder) {
    std::string cwd = std::filesystem::current_path().string();
    // The expected value is built with Combine from the current folder, so the relative part is
    // resolved against it.
    EXPECT_EQ(Path::GetFullPath("x/./y/../z"), Path::Combine(cwd, "x/z"));
    // When the current folder is the root, resolving a single dot must give the root itself.
    EXPECT_EQ(Path::GetFullPath("."), cwd == "/" ? "/" : cwd);
    // An empty path is rejected with ArgumentException instead of being taken as the current
    // folder.
    EXPECT_THROW(Path::GetFullPath(""), ArgumentException);
}

}  // namespace

/*
 * Tests the updater's path helpers. NormalizePath turns absolute paths and file URLs into one
 * canonical local path. RootFolderPath places the product folder in the XDG data home, worked out
 * from HOME and XDG_DATA_HOME, without creating it.
 */
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "updater-library/Updater.h"

#include <gtest/gtest.h>

using Quillnote::Updater::Updater;
using namespace Platform::Runtime;

TEST(UpdaterTest, NormalizePathGivesTheFullLocalPathWithoutTrailingSeparator) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Users/ann/Library/Application Support/Quillnote", "/Users/ann/Library/Application Support/Quillnote"},
        {"/Users/ann/Library/Application Support/Quillnote/", "/Users/ann/Library/Application Support/Quillnote"},
        {"file:///Users/ann/Library/Application%20Support/Quillnote", "/Users/ann/Library/Application Support/Quillnote"},
        {"/Users/ann/./Library//Application Support/../Application Support/Quillnote//",
         "/Users/ann/Library/Application Support/Quillnote"},
    };
    // The cases cover a trailing separator, a file URL whose %20 is decoded to a space, and ./, ..
    // and doubled separators being collapsed.
    for (const auto& [input, expected] : cases) EXPECT_EQ(Updater::NormalizePath(input), expected) << input;
    // A bare relative name has no full path to give, so it throws FormatException.
    EXPECT_THROW(Updater::NormalizePath("Quillnote"), FormatException);
}

// A plain Linux home: the package folder goes into the XDG data home.
class RootFolderPathTest : public ::testing::Test {
protected:
    // Declared before home_ so that the temporary folder exists when home_ is initialised from it,
    // since members initialise in declaration order.
    Quillnote::Testing::TempFolder folder_;
    std::string home_ = folder_.Path();
    ScopedVariable homeVariable_{"HOME", home_};
    // nullopt clears XDG_DATA_HOME so that the default location under HOME applies.
    ScopedVariable dataHomeVariable_{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(RootFolderPathTest, IsQuillnoteInTheDataHomeAndIsNotCreated) {
    // The data home must exist for a path to be given; the product folder inside it is only named,
    // not made.
    Files::CreateDirectory(home_ + "/.local/share");
    EXPECT_EQ(Updater::RootFolderPath(), home_ + "/.local/share/Quillnote");
    EXPECT_FALSE(Files::DirectoryExists(home_ + "/.local/share/Quillnote"));

    Files::CreateDirectory(home_ + "/data");
    // A trailing slash on XDG_DATA_HOME does not appear in the result.
    ScopedVariable dataHome("XDG_DATA_HOME", home_ + "/data/");
    EXPECT_EQ(Updater::RootFolderPath(), home_ + "/data/Quillnote");
}

TEST_F(RootFolderPathTest, WithoutTheDataHomeThePathIsRefused) {
    // The macOS folder is no stand-in for it.
    Files::CreateDirectory(home_ + "/Library/Application Support");
    EXPECT_THROW(Updater::RootFolderPath(), FormatException);
    // Nor is ~/.local/share when XDG_DATA_HOME names a folder that is missing.
    Files::CreateDirectory(home_ + "/.local/share");
    ScopedVariable dataHome("XDG_DATA_HOME", home_ + "/missing");
    EXPECT_THROW(Updater::RootFolderPath(), FormatException);
}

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
    for (const auto& [input, expected] : cases) EXPECT_EQ(Updater::NormalizePath(input), expected) << input;
    EXPECT_THROW(Updater::NormalizePath("Quillnote"), FormatException);
}

class RootFolderPathTest : public ::testing::Test {
protected:
    Quillnote::Testing::TempFolder folder_;
    std::string home_ = folder_.Path();
    ScopedVariable homeVariable_{"HOME", home_};
};

TEST_F(RootFolderPathTest, IsQuillnoteInTheApplicationSupportFolderOfTheHome) {
    Files::CreateDirectory(home_ + "/Library/Application Support");
    EXPECT_EQ(Updater::RootFolderPath(), home_ + "/Library/Application Support/Quillnote");
    EXPECT_FALSE(Files::DirectoryExists(home_ + "/Library/Application Support/Quillnote"));
}

TEST_F(RootFolderPathTest, WithoutTheApplicationSupportFolderThePathIsRefused) {
    EXPECT_THROW(Updater::RootFolderPath(), FormatException);
}

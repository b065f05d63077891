#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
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
    void SetUp() override {
        previousHome_ = Environment::GetVariable("HOME");
        home_ = Files::CreatePrivateTempDirectory("updater-home-");
        Environment::SetVariable("HOME", home_);
    }
    void TearDown() override {
        if (previousHome_)
            Environment::SetVariable("HOME", *previousHome_);
        else
            Environment::UnsetVariable("HOME");
        Files::DeleteDirectory(home_);
    }

    std::optional<std::string> previousHome_;
    std::string home_;
};

TEST_F(RootFolderPathTest, IsQuillnoteInTheApplicationSupportFolderOfTheHome) {
    Files::CreateDirectory(home_ + "/Library/Application Support");
    EXPECT_EQ(Updater::RootFolderPath(), home_ + "/Library/Application Support/Quillnote");
    EXPECT_FALSE(Files::DirectoryExists(home_ + "/Library/Application Support/Quillnote"));
}

TEST_F(RootFolderPathTest, WithoutTheApplicationSupportFolderThePathIsRefused) {
    EXPECT_THROW(Updater::RootFolderPath(), FormatException);
}

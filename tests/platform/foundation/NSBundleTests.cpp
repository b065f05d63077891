/*
 * Checks how NSBundle finds a bundle for an executable path, where it looks for resources, and how
 * it reads Info.plist. The path-only cases call bundleForExecutable on paths that need not exist.
 * The BundleFolder cases write real files into a TempFolder and open them with bundleForExecutable
 * or bundleWithPath. The last test compares mainBundle with /proc/self/exe.
 */
#include "platform/foundation/NSBundle.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Platform::Foundation::NSBundle;

// The expected bundle path and application flag for one executable path.
struct ExecutableCase {
    const char* executable;
    const char* bundlePath;
    bool isApplication;
};

void PrintTo(const ExecutableCase& c, std::ostream* out) { *out << c.executable; }

class BundleForExecutable : public testing::TestWithParam<ExecutableCase> {};

TEST_P(BundleForExecutable, FindsTheBundleOrTheFolder) {
    auto bundle = NSBundle::bundleForExecutable(GetParam().executable);
    EXPECT_EQ(bundle->bundlePath(), GetParam().bundlePath);
    EXPECT_EQ(bundle->isApplicationBundle(), GetParam().isApplication);
}

// An application bundle is recognized only when the executable sits directly in
// Name.app/Contents/MacOS, with ".." resolved. A deeper folder, a missing .app, a missing Contents
// or a .bundle suffix all give the executable's own folder with isApplication false.
INSTANTIATE_TEST_SUITE_P(
    Paths, BundleForExecutable,
    testing::Values(
        ExecutableCase{"/Applications/Quillnote Installer.app/Contents/MacOS/Quillnote Installer",
                       "/Applications/Quillnote Installer.app", true},
        ExecutableCase{"/tmp/Quillnote.noindex/Quillnote Installer-beta.app/Contents/MacOS/x",
                       "/tmp/Quillnote.noindex/Quillnote Installer-beta.app", true},
        ExecutableCase{"/opt/X.app/Contents/MacOS/../MacOS/x", "/opt/X.app", true},
        ExecutableCase{"/usr/local/bin/tool", "/usr/local/bin", false},
        ExecutableCase{"/opt/X.app/Contents/MacOS/sub/tool", "/opt/X.app/Contents/MacOS/sub", false},
        ExecutableCase{"/opt/Contents/MacOS/tool", "/opt/Contents/MacOS", false},
        ExecutableCase{"/opt/X.app/MacOS/tool", "/opt/X.app/MacOS", false},
        ExecutableCase{"/opt/X.bundle/Contents/MacOS/tool", "/opt/X.bundle/Contents/MacOS", false}));

// Files laid out in a folder of the test's own.
class BundleFolder : public testing::Test {
protected:
    // Creates any parent folders, writes the content in binary mode and returns the full path.
    // Empty content leaves an empty file.
    std::string Write(const std::string& relative, const std::string& content) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    Quillnote::Testing::TempFolder folder_;
    // Members are initialized in declaration order, so folder_ exists before root_ reads its Path.
    fs::path root_ = folder_.Path();
};

// Mixes strings, an integer, a boolean and an array, so each kind of value can be checked.
constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key><string>Quillnote</string>
  <key>CFBundleIdentifier</key><string>com.thornvalelimited.quillnote.mac</string>
  <key>LSMinimumSystemVersion</key><string>10.15</string>
  <key>NSHighResolutionCapable</key><true/>
  <key>BuildNumber</key><integer>1207</integer>
  <key>CFBundleDocumentTypes</key><array><string>note</string></array>
</dict>
</plist>
)";

TEST_F(BundleFolder, ResourcesComeFromContentsResourcesInsideABundle) {
    std::string exe = Write("Quillnote Installer.app/Contents/MacOS/Quillnote Installer", "");
    std::string icon = Write("Quillnote Installer.app/Contents/Resources/App.icns", "icns");
    // This icon should not be found, because resources come only from Contents/Resources.
    Write("Quillnote Installer.app/Contents/MacOS/Other.icns", "beside the executable: not a resource");
    auto bundle = NSBundle::bundleForExecutable(exe);

    EXPECT_EQ(bundle->resourcePath(), (root_ / "Quillnote Installer.app/Contents/Resources").string());
    EXPECT_EQ(bundle->pathForResource("App", "icns"), icon);
    // The extension is accepted with or without a leading dot.
    EXPECT_EQ(bundle->pathForResource("App", ".icns"), icon);
    EXPECT_EQ(bundle->pathForResource("App", "png"), std::nullopt);
    EXPECT_EQ(bundle->pathForResource("Other", "icns"), std::nullopt);
    EXPECT_EQ(bundle->executablePath(), exe);
}

TEST_F(BundleFolder, ResourcesLieBesideAnExecutableOutsideABundle) {
    std::string exe = Write("bin/installer", "");
    std::string icon = Write("bin/App.icns", "icns");
    auto bundle = NSBundle::bundleForExecutable(exe);

    EXPECT_EQ(bundle->pathForResource("App", "icns"), icon);
    // Without an Info.plist the dictionary is empty.
    EXPECT_TRUE(bundle->infoDictionary().empty());
}

TEST_F(BundleFolder, InfoDictionaryKeepsTextsNumbersAndBooleans) {
    Write("Quillnote.app/Contents/Info.plist", kInfoPlist);
    std::string exe = Write("Quillnote.app/Contents/MacOS/Quillnote", "");
    auto bundle = NSBundle::bundleWithPath((root_ / "Quillnote.app").string());
    ASSERT_NE(bundle, nullptr);

    EXPECT_EQ(bundle->bundleIdentifier(), "com.thornvalelimited.quillnote.mac");
    // Values come back as text: the integer in decimal, true as "1", and an array as no value at
    // all.
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("LSMinimumSystemVersion"), "10.15");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("BuildNumber"), "1207");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("NSHighResolutionCapable"), "1");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleDocumentTypes"), std::nullopt);
    EXPECT_EQ(bundle->executablePath(), exe);
}

TEST_F(BundleFolder, BinaryInfoPlistIsReadToo) {
    // Builds a binary property list with libplist. The buffer is freed only after Write has copied
    // it into a std::string.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.example.binary"));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &data, &length);
    Write("Binary.app/Contents/Info.plist", std::string(data, length));
    plist_to_bin_free(data);
    plist_free(dict);

    auto bundle = NSBundle::bundleWithPath((root_ / "Binary.app").string());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.binary");
    EXPECT_EQ(bundle->executablePath(), std::nullopt);  // no CFBundleExecutable
}

TEST_F(BundleFolder, UnreadableInfoPlistGivesAnEmptyDictionary) {
    // Each content overwrites the same file. bundleWithPath still returns a bundle and only the
    // dictionary is empty. Empty.app covers a missing Info.plist.
    for (const char* content : {"", "not a property list", "<plist><dict><key>A</key>", "<plist><array/></plist>"}) {
        Write("Broken.app/Contents/Info.plist", content);
        auto bundle = NSBundle::bundleWithPath((root_ / "Broken.app").string());
        ASSERT_NE(bundle, nullptr);
        EXPECT_TRUE(bundle->infoDictionary().empty()) << content;
    }
    fs::create_directories(root_ / "Empty.app/Contents");
    EXPECT_TRUE(NSBundle::bundleWithPath((root_ / "Empty.app").string())->infoDictionary().empty());
}

TEST_F(BundleFolder, BundleWithPathNeedsAFolder) {
    // The path must be an existing folder: a regular file, a missing path and an empty string all
    // give nullptr.
    std::string file = Write("file.app", "");
    EXPECT_EQ(NSBundle::bundleWithPath(file), nullptr);
    EXPECT_EQ(NSBundle::bundleWithPath((root_ / "missing.app").string()), nullptr);
    EXPECT_EQ(NSBundle::bundleWithPath(""), nullptr);
}

TEST(MainBundle, IsTheFolderOfThisTestProgram) {
    auto bundle = NSBundle::mainBundle();
    // The test program is not inside a .app, so its bundle is its own folder. The second
    // mainBundle call must return the same pointer.
    fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(bundle->executablePath(), self.string());
    EXPECT_EQ(bundle->bundlePath(), self.parent_path().string());
    EXPECT_FALSE(bundle->isApplicationBundle());
    EXPECT_EQ(NSBundle::mainBundle(), bundle);
}

}  // namespace

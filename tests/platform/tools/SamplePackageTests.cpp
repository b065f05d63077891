/*
 * Parameterized tests, one instance per sample version, that unpack a built sample package with
 * ditto and check the result: the folder layout, modes and contents through Listing, the
 * Info.plist strings, the signature against the product requirement, and the app's start and stop
 * log lines. Each test calls Unpack itself, so every test works on a fresh bundle in its own
 * temporary folder.
 */
#include "tests/platform/tools/TestFiles.h"
#include "tests/platform/tools/ToolProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace Platform::Tools::Tests {
namespace {

using Quillnote::Testing::Eventually;
using Quillnote::Testing::TempFolder;

using namespace std::chrono_literals;

// Returns the string value of a top-level key of a plist file, or "<missing>" when the file does
// not parse, the key is absent or its value is not a string; the unique_ptr frees the parsed tree
// on every return path.
std::string PlistString(const std::string& plistPath, const char* key) {
    const std::string data = ReadFile(plistPath);
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    const std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    plist_t node = root != nullptr ? plist_dict_get_item(root, key) : nullptr;
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
        return "<missing>";
    }
    char* value = nullptr;
    // plist_get_string_val hands back an allocated copy, which is freed after it is copied into
    // text.
    plist_get_string_val(node, &value);
    std::string text = value;
    std::free(value);
    return text;
}

class SamplePackageTest : public ::testing::TestWithParam<std::string> {
protected:
    // The package unpacked the way the installer does it: into a ".new" sibling.
    std::string Unpack() {
        const std::string bundle = temp_ / "Quillnote.app.new";
        // ditto -x -k extracts the package as a ZIP archive into the bundle path.
        const ToolResult result = ToolProcess(ToolPath("ditto"),
                                              {"-x", "-k", "--norsrc", "--noqtn",
                                               SampleDir(GetParam()) + "/Quillnote.Html.Mac.qnpkg", bundle})
                                      .Run();
        // EXPECT rather than ASSERT: the path is returned anyway, and the caller's own checks then
        // fail on the missing content.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return bundle;
    }

    TempFolder temp_;
};

TEST_P(SamplePackageTest, UnpacksIntoTheBundleItself) {
    const std::string bundle = Unpack();
    const auto entries = Listing(bundle);
    // Listing is a sorted map, so its first key is the smallest path; together with the all_of
    // check this means the top level holds Contents and nothing else.
    EXPECT_EQ(entries.begin()->first, "Contents");
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(),
                            [](const auto& e) { return e.first.starts_with("Contents"); }));
    const std::string info = bundle + "/Contents/Info.plist";
    EXPECT_EQ(PlistString(info, "CFBundleIdentifier"), "com.thornvalelimited.quillnote.mac");
    EXPECT_EQ(PlistString(info, "CFBundleExecutable"), "Quillnote");
    EXPECT_EQ(PlistString(info, "CFBundleName"), "Quillnote");
    EXPECT_EQ(PlistString(info, "CFBundleShortVersionString"), GetParam());
    // Listing renders a file as "file <mode> <content>", so the first nine characters pin the
    // executable's kind and mode 755.
    EXPECT_EQ(entries.at("Contents/MacOS/Quillnote").substr(0, 9), "file 755 ");
    EXPECT_EQ(entries.at("Contents/Frameworks/Current"), "link -> A");
    EXPECT_EQ(entries.at("Contents/Resources/Quillnote.txt"), "file 644 Quillnote sample " + GetParam() + "\n");
}

// The build signs the sample as the maker would sign the product.
TEST_P(SamplePackageTest, UnpacksSignedToTheProductRequirement) {
    // The leading "=" makes codesign read the requirement as text rather than as a file path.
    const ToolResult verify =
        ToolProcess(ToolPath("codesign"), {"-v", "-R", "=" + ProductRequirement(), Unpack()}).Run();
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
}

TEST_P(SamplePackageTest, AppLogsItsStartAndStopsOnRequest) {
    const std::string executable = Unpack() + "/Contents/MacOS/Quillnote";
    const std::string log = temp_ / "sample.log";

    // First run: the app writes to the given log and exits at once, which must be with status 0.
    const ToolResult atOnce = ToolProcess(executable)
                                  .Set("QUILLNOTE_SAMPLE_LOG", log)
                                  .Set("QUILLNOTE_SAMPLE_EXIT_AT_ONCE", "1")
                                  .Run(5s);
    EXPECT_EQ(atOnce.exitCode, 0);
    EXPECT_NE(ReadFile(log).find("started "), std::string::npos);

    std::filesystem::remove(log);
    RunningTool running = ToolProcess(executable)
                              .Unset("QUILLNOTE_SAMPLE_LOG")
                              .Set("HOME", temp_.Path())
                              .Set("QUILLNOTE_SAMPLE_MAX_SECONDS", "30")
                              .Start();
    // Without QUILLNOTE_SAMPLE_LOG the log is in the home folder.
    const std::string homeLog = temp_ / "quillnote-sample.log";
    // The expected line carries the child's own pid, so a match shows the started process itself
    // wrote it.
    const std::string started = "started " + std::to_string(running.Pid()) + " " + GetParam() + "\n";
    ASSERT_TRUE(Eventually([&] { return ReadFile(homeLog) == started; }, 5s)) << ReadFile(homeLog);
    ::kill(running.Pid(), SIGTERM);
    const ToolResult stopped = running.Finish(5s);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.exitCode, 0);
    // substr(8) drops "started ", so for pid 42 and version 2.0.0 the file must read "started 42
    // 2.0.0\n" followed by "stopped 42 2.0.0\n".
    EXPECT_EQ(ReadFile(homeLog), started + "stopped " + started.substr(8));
}

// Test names may hold only letters, digits and underscores, so "2.0.0" becomes the suffix 2_0_0.
INSTANTIATE_TEST_SUITE_P(Versions, SamplePackageTest, ::testing::Values("2.0.0", "2.1.0"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
} // namespace Platform::Tools::Tests

/*
 * Checks a bundle assembled by the build against what the probe program reports when run from
 * inside and outside it. RunProbe runs an executable through a shell pipe and collects its
 * key=value lines. The tests compare those values with paths derived from PROBE_BUNDLE and
 * PROBE_UNBUNDLED, and with files placed in the bundle.
 */
#include "platform/runtime/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Platform::Runtime::Files;

const std::string kBundle = PROBE_BUNDLE;

// Runs the probe (bounded by timeout(1)) and parses its key=value lines.
std::map<std::string, std::string> RunProbe(const std::string& executable) {
    // Single quotes keep the space in "Foundation Probe" intact through the shell. timeout stops a
    // hung probe after 10 seconds, which yields a nonzero status.
    std::string command = "timeout 10 '" + executable + "'";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[4096];
    // Lines without "=" are skipped, and a repeated key keeps its last value.
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        auto equals = text.find('=');
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // pclose returns the shell's wait status, so it is 0 only when the probe exited normally with
    // code 0.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return values;
}

TEST(BundleLayout, ProgramInsideTheBundleSeesItsBundleAndInfo) {
    std::string executable = kBundle + "/Contents/MacOS/Foundation Probe";
    ASSERT_TRUE(fs::is_regular_file(executable));
    auto values = RunProbe(executable);

    EXPECT_EQ(values["bundlePath"], kBundle);
    EXPECT_EQ(values["executablePath"], executable);
    EXPECT_EQ(values["isApplication"], "1");
    EXPECT_EQ(values["resource"], kBundle + "/Contents/Resources/App.icns");
    EXPECT_EQ(values["CFBundleExecutable"], "Foundation Probe");
    EXPECT_EQ(values["CFBundleIdentifier"], "com.thornvalelimited.quillnote.probe");
    EXPECT_EQ(values["CFBundleName"], "Foundation Probe & Co");
    EXPECT_EQ(values["CFBundleShortVersionString"], "2.5.1");
    EXPECT_EQ(values["CFBundleVersion"], "2.5.1");
    EXPECT_EQ(values["CFBundleIconFile"], "App");
}

TEST(BundleLayout, BundleHoldsTheIconAndExecutableHelpers) {
    // The icon must be a byte-for-byte copy of DEFAULT_ICON.
    EXPECT_EQ(Files::ReadAllText(kBundle + "/Contents/Resources/App.icns"), Files::ReadAllText(DEFAULT_ICON));
    std::string helper = kBundle + "/Contents/Helpers/foundation_bundle_probe_helper";
    ASSERT_TRUE(fs::is_regular_file(helper));
    EXPECT_EQ(access(helper.c_str(), X_OK), 0);
    // The file must hold the ampersand escaped while the probe reports it decoded, so both writing
    // and reading of the escape are covered.
    EXPECT_NE(Files::ReadAllText(kBundle + "/Contents/Info.plist").find("<string>Foundation Probe &amp; Co</string>"),
              std::string::npos);
}

TEST(BundleLayout, ProgramOutsideABundleUsesItsFolder) {
    std::string executable = PROBE_UNBUNDLED;
    auto values = RunProbe(executable);

    // Outside a bundle, the bundle path is the executable's folder, no resource is found, and no
    // Info keys are printed.
    EXPECT_EQ(values["bundlePath"], fs::path(executable).parent_path().string());
    EXPECT_EQ(values["isApplication"], "0");
    EXPECT_EQ(values["resource"], "none");
    EXPECT_EQ(values.count("CFBundleIdentifier"), 0u);
}

}  // namespace

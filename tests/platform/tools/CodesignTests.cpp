// The codesign stand-in as the build and a maker use it: signing bundles with an identity file
// and verifying them against a requirement, with the platform tool's exit statuses.
#include "tests/platform/tools/TestFiles.h"
#include "tests/platform/tools/ToolProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Platform::Tools::Tests {
namespace {

using Quillnote::Testing::TempFolder;

// Both values come from TestFiles helpers at namespace scope, so they are computed once, before
// any test runs.
const std::string Identity = TestSigningFile("identity.pem");
const std::string Requirement = ProductRequirement();

// Runs the built codesign tool with exactly these arguments and returns its exit code and its
// captured output.
ToolResult Codesign(const std::vector<std::string>& args) { return ToolProcess(ToolPath("codesign"), args).Run(); }

class CodesignTest : public ::testing::Test {
protected:
    std::string MakeBundle(const std::string& name) const {
        const std::string bundle = temp_ / name;
        WriteFile(bundle + "/Contents/Info.plist",
                  "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.thornvalelimited.quillnote.mac</string></dict></plist>\n");
        WriteFile(bundle + "/Contents/MacOS/Quillnote", "#!/bin/sh\n", 0755);
        return bundle;
    }

    TempFolder temp_;
};

TEST_F(CodesignTest, ASignedBundleMeetsTheProductRequirementUntilItIsSignedAsAnotherProduct) {
    const std::string bundle = MakeBundle("Quillnote.app");
    WriteFile(temp_ / "requirement.txt", Requirement + "\n");

    const ToolResult sign = Codesign({"-s", Identity, bundle});
    ASSERT_EQ(sign.exitCode, 0) << sign.err;
    EXPECT_EQ(sign.err, "");
    // The requirement is given in both forms the tool accepts: inline text after "=", or the path
    // of a file that holds it.
    for (const std::string& requirement : {"=" + Requirement, temp_ / "requirement.txt"}) {
        const ToolResult verify = Codesign({"--verify", "-R", requirement, bundle});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_EQ(verify.err, "");
    }

    // --sign= is the long spelling of -s; signing a bundle that is already signed without -f exits
    // 1.
    const ToolResult again = Codesign({"--sign=" + Identity, bundle});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, bundle + ": is already signed\n");

    // -f allows re-signing, and -i sets the signed identifier, so the signature stays valid but
    // the requirement check fails with status 3.
    ASSERT_EQ(Codesign({"-f", "-s", Identity, "-i", "com.example.other", bundle}).exitCode, 0);
    const ToolResult other = Codesign({"-v", "--test-requirement=" + std::string("=") + Requirement, bundle});
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_EQ(other.err, bundle +
                             ": the signed identifier is \"com.example.other\", not "
                             "\"com.thornvalelimited.quillnote.mac\"\n");
    // Without a requirement only the signature and the seal count.
    EXPECT_EQ(Codesign({"-v", bundle}).exitCode, 0);
}

struct CommandCase {
    const char* name;
    // @SIGNED and @UNSIGNED stand for bundles, @MISSING for a path where none is, @IDENTITY for
    // the test identity.
    std::vector<std::string> args;
    int exitCode;
    const char* firstErrorLine;
    // Makes Google Test print the case name instead of dumping the struct's bytes.
    friend void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }
};

class CodesignCommandTest : public CodesignTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CodesignCommandTest, ExitsWithTheStatusAndSaysWhy) {
    const CommandCase& c = GetParam();
    const std::string signedBundle = MakeBundle("Signed.app");
    ASSERT_EQ(Codesign({"-s", Identity, signedBundle}).exitCode, 0);
    const std::map<std::string, std::string> names{{"@SIGNED", signedBundle},
                                                   {"@UNSIGNED", MakeBundle("Unsigned.app")},
                                                   {"@MISSING", temp_ / "Missing.app"},
                                                   {"@IDENTITY", Identity}};
    // Each placeholder's occurrences are all replaced by searching again from the start after each
    // replacement.
    auto replaced = [&](std::string text) {
        for (const auto& [name, value] : names) {
            for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
        }
        return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(replaced(arg));

    const ToolResult result = Codesign(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // Only the first line is compared. If err has no newline, find gives npos, npos + 1 wraps to
    // 0, and substr yields "", which cannot equal the expected line plus "\n".
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), replaced(c.firstErrorLine) + "\n");
}

// Errors about bundles, identities or requirements exit 1; errors in the command line itself exit
// 2. The test names come from each case's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodesignCommandTest,
    ::testing::Values(
        CommandCase{"Unsigned", {"-v", "@UNSIGNED"}, 1, "@UNSIGNED: the bundle is not signed"},
        CommandCase{"NoBundle", {"-v", "@MISSING"}, 1, "@MISSING: there is no bundle at @MISSING"},
        // Every bundle is looked at; the worst outcome decides.
        CommandCase{"SeveralBundles", {"-v", "@UNSIGNED", "@SIGNED"}, 1, "@UNSIGNED: the bundle is not signed"},
        CommandCase{"RequirementDoesNotCompile", {"-v", "-R", "=anchor apple", "@SIGNED"}, 1,
                    "codesign: the requirement does not compile: \"=\" expected after anchor"},
        CommandCase{"IdentityMissing", {"-s", "@MISSING", "@UNSIGNED"}, 1,
                    "codesign: Cannot read file '@MISSING': No such file or directory"},
        CommandCase{"NoMode", {"@SIGNED"}, 2, "codesign: give exactly one of -s and -v"},
        CommandCase{"BothModes", {"-v", "-s", "@IDENTITY", "@SIGNED"}, 2, "codesign: give exactly one of -s and -v"},
        CommandCase{"NoBundleGiven", {"-v"}, 2, "codesign: no bundle given"},
        CommandCase{"ValueMissing", {"-v", "@SIGNED", "-R"}, 2, "codesign: -R needs a value"},
        CommandCase{"UnknownOption", {"-v", "--deep", "@SIGNED"}, 2, "codesign: unknown option --deep"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Platform::Tools::Tests

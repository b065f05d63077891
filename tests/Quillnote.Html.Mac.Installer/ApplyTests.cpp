#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "InstallerTestSupport.h"
#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/tools/PlatformTools.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/ScopeExit.h"
#include "tests/support/Eventually.h"
#include "tests/support/SigningIdentities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::Runtime;
using Platform::Tools::PlatformTools;
using Testing::ScopedVariable;
using Testing::TempFolder;
using Testing::WriteScript;

enum class Previous { None, Bundle, File };
enum class Package { Valid, Missing, Corrupt, Wrapped, Unsigned };

struct ApplyCase {
    const char* name;
    Previous previous;
    bool staleSiblings;
    Package package;
    // A fake archiver run instead of the stand-in ($REAL_DITTO is the stand-in); null: the stand-in.
    const char* archiver;
    // A fake chown for the ownership fix, which then runs for the user "nobody"; null: no fix.
    const char* chown;
    std::vector<std::string> breadcrumbs;
    // Type name of the error Apply raises; null when it succeeds.
    const char* error;
    // What lies at the target afterwards: a bundle's version, "file", or "" for nothing.
    const char* atTarget;
    friend void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }
};

class ApplyTest : public ::testing::TestWithParam<ApplyCase> {
protected:
    void SetUp() override {
        if (!Files::FileExists(Testing::StandInTool("ditto"))) GTEST_SKIP() << "the ditto stand-in is not built";
        Testing::ClearBreadcrumbs();
    }

    TempFolder temp;
    std::string target = temp / "Applications/Quillnote.app";
    std::string packagePath = temp / "Update.qnpkg";
};

TEST_P(ApplyTest, LeavesTheExpectedBundleAndNoSiblings) {
    const ApplyCase& c = GetParam();
    Files::CreateDirectory(temp / "Applications");
    if (c.previous == Previous::Bundle) Testing::MakeBundle(target, "1.0");
    if (c.previous == Previous::File) Files::WriteAllText(target, "file");
    if (c.staleSiblings) {
        Testing::MakeBundle(target + ".new", "stale");
        Testing::MakeBundle(target + ".old", "stale");
    }
    if (c.package == Package::Valid) Testing::MakePackage(packagePath, "2.0");
    if (c.package == Package::Corrupt) Files::WriteAllText(packagePath, "this is no zip archive");
    if (c.package == Package::Wrapped) Testing::MakePackage(packagePath, "2.0", {.keepParent = true});
    if (c.package == Package::Unsigned) Testing::MakePackage(packagePath, "2.0", {.sign = false});

    std::string helpers = temp / "helpers";
    Files::CreateDirectory(helpers);
    if (c.archiver)
        WriteScript(helpers + "/ditto", c.archiver);
    else
        std::filesystem::create_symlink(Testing::StandInTool("ditto"), helpers + "/ditto");
    ScopedVariable helpersFolder(PlatformTools::HelpersOverrideVariable, helpers);
    ScopedVariable realDitto("REAL_DITTO", Testing::StandInTool("ditto"));
    // The ownership script finds chown through the search path.
    if (c.chown) WriteScript(helpers + "/chown", c.chown);
    ScopedVariable path("PATH", helpers + ":" + Environment::GetVariable("PATH").value_or("/usr/bin:/bin"));

    Tasks::Limits limits;
    limits.UnpackInactivity = TimeSpan::FromSeconds(5);
    std::exception_ptr error;
    try {
        Tasks::Apply(target, packagePath, c.chown ? "nobody" : "", limits);
    } catch (...) {
        error = std::current_exception();
    }

    EXPECT_EQ(Errors::TypeName(error), c.error ? c.error : "") << Errors::Message(error);
    EXPECT_EQ(Testing::RecordedMessages(), c.breadcrumbs);
    std::string atTarget = c.atTarget;
    if (atTarget == "file")
        EXPECT_EQ(Files::ReadAllText(target), "file");
    else
        EXPECT_EQ(Testing::BundleVersion(target), atTarget);
    EXPECT_FALSE(std::filesystem::exists(target + ".new"));
    EXPECT_FALSE(std::filesystem::exists(target + ".old"));
    EXPECT_FALSE(std::filesystem::exists(target + ".lock"));
    EXPECT_EQ(Testing::RecordedContext("Apply"),
              (Platform::Sentry::ContextEntries{{"PackagePath", packagePath}, {"TargetAppPath", target}}));
    // Apply leaves the package to its caller.
    EXPECT_EQ(Files::FileExists(packagePath), c.package != Package::Missing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyTest,
    ::testing::Values(
        ApplyCase{"FirstInstall", Previous::None, false, Package::Valid, nullptr, nullptr,
                  {"Extract update", "Verify .new bundle", "Rename .new bundle to current"}, nullptr, "2.0"},
        ApplyCase{"Replacement", Previous::Bundle, false, Package::Valid, nullptr, nullptr,
                  {"Extract update", "Verify .new bundle", "Rename current bundle to .old",
                   "Rename .new bundle to current", "Delete .old bundle"},
                  nullptr, "2.0"},
        ApplyCase{"StaleSiblingsAreDeletedFirst", Previous::Bundle, true, Package::Valid, nullptr, nullptr,
                  {"Delete existing .new bundle", "Delete existing .old bundle", "Extract update",
                   "Verify .new bundle", "Rename current bundle to .old", "Rename .new bundle to current",
                   "Delete .old bundle"},
                  nullptr, "2.0"},
        ApplyCase{"MissingPackageStillCleansUp", Previous::Bundle, true, Package::Missing, nullptr, nullptr,
                  {"No package found", "Delete .new bundle", "Delete .old bundle"}, "Exception", "1.0"},
        ApplyCase{"CorruptPackage", Previous::Bundle, false, Package::Corrupt, nullptr, nullptr,
                  {"Extract update", "Delete .new bundle"}, "InvalidDataException", "1.0"},
        // A file at the target is no bundle: nothing is moved aside, and the last rename fails.
        ApplyCase{"TargetIsAFile", Previous::File, false, Package::Valid, nullptr, nullptr,
                  {"Extract update", "Verify .new bundle", "Rename .new bundle to current", "Delete .new bundle"},
                  "IOException", "file"},
        // A package that holds the bundle's folder rather than its content is no bundle: the
        // installed one stays.
        ApplyCase{"PackageHoldsNoBundle", Previous::Bundle, false, Package::Wrapped, nullptr, nullptr,
                  {"Extract update", "Verify .new bundle", "Delete .new bundle"}, "InvalidDataException", "1.0"},
        // Nor is anything moved for a bundle without the maker's signature.
        ApplyCase{"UnsignedPackage", Previous::Bundle, false, Package::Unsigned, nullptr, nullptr,
                  {"Extract update", "Verify .new bundle", "Delete .new bundle"}, "InvalidDataException", "1.0"},
        // An ".old" that reappears after the stale one was deleted makes the first rename fail:
        // an input-output error there is reported as access denied, the previous bundle stays.
        ApplyCase{"FirstRenameFails", Previous::Bundle, false, Package::Valid,
                  "\"$REAL_DITTO\" \"$@\" || exit $?\nmkdir \"${6%.new}.old\"", nullptr,
                  {"Extract update", "Verify .new bundle", "Rename current bundle to .old", "Delete .new bundle",
                   "Delete .old bundle"},
                  "AccessDeniedException", "1.0"},
        // An archiver that succeeds but leaves nothing behind: the check finds no bundle before
        // the previous one is moved aside.
        ApplyCase{"UnpackedBundleVanishes", Previous::Bundle, false, Package::Valid, "rm -rf \"$6\"", nullptr,
                  {"Extract update", "Verify .new bundle"}, "InvalidDataException", "1.0"},
        // The checked bundle is gone when it is to be moved into place (the ownership fix took
        // it): the previous bundle is moved back from ".old" and the rename's error propagates.
        ApplyCase{"LastRenameFailsAndThePreviousBundleReturns", Previous::Bundle, false, Package::Valid, nullptr,
                  "rm -rf \"$TARGET_PATH\" && touch \"$SENTINEL\"",
                  {"Extract update", "Verify .new bundle", "Fixup app ownership", "Rename current bundle to .old",
                   "Rename .new bundle to current", "Move .old bundle back to current"},
                  "IOException", "1.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// An Info.plist naming the executable, as a bundle's would.
std::string InfoPlistNaming(const std::string& executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.example.app</string>"
           "<key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>\n";
}

struct VerifyCase {
    const char* name;
    // Changes a good bundle at the folder into the case's.
    std::function<void(const std::string& bundle)> spoil;
    // What the error names after "Update.qnpkg holds no application bundle: "; "" when it passes.
    const char* missing;
    friend void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }
};

class VerifyNewBundleTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyNewBundleTest, AcceptsOnlyABundleThatNamesAnExecutableItHolds) {
    const VerifyCase& c = GetParam();
    TempFolder temp;
    const std::string bundle = temp / "Quillnote.app.new";
    Testing::MakeBundle(bundle, "2.0");
    if (c.spoil) c.spoil(bundle);
    // Signed as it is now, so that only the bundle's shape decides.
    Quillnote::Testing::SignBundle(bundle, Quillnote::Testing::SigningIdentity::Test,
                                   Constants::ProductBundleIdentifier);

    std::exception_ptr error;
    try {
        Tasks::VerifyNewBundle(bundle, temp / "Update.qnpkg");
    } catch (...) {
        error = std::current_exception();
    }
    if (!*c.missing) {
        EXPECT_FALSE(error) << Errors::Message(error);
        return;
    }
    EXPECT_EQ(Errors::TypeName(error), "InvalidDataException");
    EXPECT_EQ(Errors::Message(error), std::string("Update.qnpkg holds no application bundle: ") + c.missing);
}

void WriteInfoPlist(const std::string& bundle, const std::string& text) {
    Files::WriteAllText(bundle + "/Contents/Info.plist", text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyNewBundleTest,
    ::testing::Values(
        VerifyCase{"Bundle", nullptr, ""},
        VerifyCase{"FullInfoPlist", [](const std::string& b) { WriteInfoPlist(b, InfoPlistNaming("Quillnote")); },
                   ""},
        // The package held the bundle's own folder: its content lies one level down.
        VerifyCase{"WrappedInItsFolder",
                   [](const std::string& b) {
                       std::filesystem::rename(b, b + ".tmp");
                       Files::CreateDirectory(b);
                       std::filesystem::rename(b + ".tmp", b + "/Quillnote.app");
                   },
                   "Contents/Info.plist is missing"},
        VerifyCase{"Empty", [](const std::string& b) { std::filesystem::remove_all(b + "/Contents"); },
                   "Contents/Info.plist is missing"},
        VerifyCase{"InfoPlistIsAFolder",
                   [](const std::string& b) {
                       Files::DeleteFile(b + "/Contents/Info.plist");
                       Files::CreateDirectory(b + "/Contents/Info.plist");
                   },
                   "Contents/Info.plist is missing"},
        VerifyCase{"NoPropertyList", [](const std::string& b) { WriteInfoPlist(b, "not a property list"); },
                   "Contents/Info.plist is no property list with a dictionary at its top"},
        VerifyCase{"ArrayAtTheTop", [](const std::string& b) { WriteInfoPlist(b, "<plist><array/></plist>"); },
                   "Contents/Info.plist is no property list with a dictionary at its top"},
        VerifyCase{"NoExecutableNamed", [](const std::string& b) { WriteInfoPlist(b, "<plist><dict/></plist>"); },
                   "Contents/Info.plist names no executable (CFBundleExecutable)"},
        VerifyCase{"EmptyExecutableName", [](const std::string& b) { WriteInfoPlist(b, InfoPlistNaming("")); },
                   "Contents/Info.plist names no executable (CFBundleExecutable)"},
        VerifyCase{"ExecutableNameLeadsOut",
                   [](const std::string& b) { WriteInfoPlist(b, InfoPlistNaming("../../../bin/sh")); },
                   "the executable that Contents/Info.plist names, '../../../bin/sh', is no file name"},
        VerifyCase{"ExecutableMissing", [](const std::string& b) { WriteInfoPlist(b, InfoPlistNaming("Gone")); },
                   "Contents/MacOS/Gone, the executable that Contents/Info.plist names, is missing"},
        VerifyCase{"ExecutableIsAFolder",
                   [](const std::string& b) {
                       Files::DeleteFile(b + "/Contents/MacOS/Quillnote");
                       Files::CreateDirectory(b + "/Contents/MacOS/Quillnote");
                   },
                   "Contents/MacOS/Quillnote, the executable that Contents/Info.plist names, is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second replacement of the target while the first is at work: it fails at once, and neither the
// first one's unchecked ".new" nor anything else is touched, so the first puts its own checked
// bundle in place. Without the lock the second deleted and rebuilt ".new", which the first then
// renamed into place unchecked.
TEST(ApplyTwoAtOnce, TheSecondFailsAtOnceAndTouchesNothing) {
    if (!Files::FileExists(Testing::StandInTool("ditto"))) GTEST_SKIP() << "the ditto stand-in is not built";
    TempFolder temp;
    const std::string target = temp / "Quillnote.app";
    Testing::MakeBundle(target, "1.0");
    const std::string first = temp / "First.qnpkg", second = temp / "Second.qnpkg";
    Testing::MakePackage(first, "2.0");
    Testing::MakePackage(second, "6.6.6", {.sign = false});
    // The first package's archiver stops once it has unpacked, until the test lets it go on.
    WriteScript(temp / "helpers/ditto",
                "\"$REAL_DITTO\" \"$@\" || exit $?\n[ \"$5\" = \"$FIRST\" ] || exit 0\ntouch \"$UNPACKED\"\ni=0\n"
                "while [ ! -e \"$GO_ON\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done");
    ScopedVariable helpersFolder(PlatformTools::HelpersOverrideVariable, temp / "helpers");
    ScopedVariable realDitto("REAL_DITTO", Testing::StandInTool("ditto"));
    ScopedVariable firstPackage("FIRST", first);
    ScopedVariable unpacked("UNPACKED", temp / "unpacked");
    ScopedVariable goOn("GO_ON", temp / "go-on");

    std::exception_ptr firstError;
    std::thread firstReplacement([&] {
        try {
            Tasks::Apply(target, first, "");
        } catch (...) {
            firstError = std::current_exception();
        }
    });
    // Also when an assertion below ends the test early.
    auto letGo = [&] {
        if (!firstReplacement.joinable()) return;
        Files::WriteAllText(temp / "go-on", "");
        firstReplacement.join();
    };
    Platform::Runtime::ScopeExit joinAtTheEnd(letGo);
    ASSERT_TRUE(Quillnote::Testing::Eventually([&] { return Files::FileExists(temp / "unpacked"); }));
    const std::string firstNew = Testing::BundleVersion(target + ".new");
    ASSERT_EQ(firstNew, "2.0");

    try {
        Tasks::Apply(target, second, "");
        ADD_FAILURE() << "the second replacement ran";
    } catch (const Exception& error) {
        EXPECT_EQ(error.TypeName(), "ReplacementRunningException");
        EXPECT_EQ(error.Message(),
                  "Another replacement of '" + target + "' is running: '" + target + ".lock' is locked.");
    }
    EXPECT_EQ(Testing::BundleVersion(target + ".new"), "2.0");
    EXPECT_EQ(Testing::BundleVersion(target), "1.0");
    EXPECT_TRUE(Files::FileExists(second));

    letGo();
    EXPECT_FALSE(firstError) << Errors::Message(firstError);
    EXPECT_EQ(Testing::BundleVersion(target), "2.0");
    EXPECT_FALSE(std::filesystem::exists(target + ".new"));
    EXPECT_FALSE(std::filesystem::exists(target + ".lock"));
}

TEST(ApplyFirstRename, AnInputOutputErrorBecomesAccessDeniedWithTheErrorInside) {
    if (!Files::FileExists(Testing::StandInTool("ditto"))) GTEST_SKIP() << "the ditto stand-in is not built";
    TempFolder temp;
    std::string target = temp / "Quillnote.app";
    Testing::MakeBundle(target, "1.0");
    Testing::MakePackage(temp / "Update.qnpkg", "2.0");
    WriteScript(temp / "helpers/ditto", "\"$REAL_DITTO\" \"$@\" || exit $?\nmkdir \"${6%.new}.old\"");
    ScopedVariable helpersFolder(PlatformTools::HelpersOverrideVariable, temp / "helpers");
    ScopedVariable realDitto("REAL_DITTO", Testing::StandInTool("ditto"));

    try {
        Tasks::Apply(target, temp / "Update.qnpkg", "");
        FAIL() << "Apply returned";
    } catch (const AccessDeniedException& error) {
        EXPECT_EQ(error.Message(), "Cannot rename current bundle to .old");
        EXPECT_EQ(Errors::TypeName(error.InnerException()), "IOException");
    }
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "InstallerTestSupport.h"
#include "platform/tools/PlatformTools.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Stopwatch.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::Runtime;
using Platform::Tools::PlatformTools;
using Testing::ScopedVariable;
using Testing::TempFolder;

struct Owner {
    uid_t uid;
    gid_t gid;
    bool operator==(const Owner&) const = default;
};

Owner OwnerOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    return {info.st_uid, info.st_gid};
}

// Every entry of the tree, the folder itself included, has this owner.
void ExpectTreeOwnedBy(const std::string& folder, Owner owner) {
    EXPECT_EQ(OwnerOf(folder), owner) << folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_EQ(OwnerOf(entry.path()), owner) << entry.path();
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class OwnershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
        Testing::ClearBreadcrumbs();
    }

    TempFolder temp;
    // Each call makes its private folder here, so the test sees what is left behind.
    ScopedVariable tempFolder{"TMPDIR", temp / "tmp"};
};

// The values reach the script only through its environment: a bundle path full of shell syntax
// is changed, and none of it runs.
TEST_F(OwnershipTest, GivesTheWholeBundleToTheUserAndGroupStaff) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const group* staff = getgrnam("staff");
    Files::CreateDirectory(temp / "tmp");
    std::string canary = temp / "canary";
    std::string bundle = temp / ("Quill \"note\" it's $(touch " + canary + "); `touch " + canary + "`.app");
    Testing::MakeBundle(bundle, "2.0");
    Owner before = OwnerOf(bundle);

    Tasks::Limits limits;
    limits.OwnershipFix = staff ? TimeSpan::FromSeconds(10) : TimeSpan::FromMilliseconds(600);
    limits.OwnershipFixPoll = TimeSpan::FromMilliseconds(50);
    Stopwatch elapsed = Stopwatch::StartNew();
    Tasks::FixupAppOwnership("nobody", bundle, limits);

    if (staff) {
        ExpectTreeOwnedBy(bundle, {nobody->pw_uid, staff->gr_gid});
        EXPECT_LT(elapsed.Elapsed(), TimeSpan::FromSeconds(2)) << "the sentinel ends the wait";
        EXPECT_TRUE(Testing::RecordedMessages().empty());
    } else {
        // Without a group "staff" chown refuses: no sentinel, the wait runs out.
        ExpectTreeOwnedBy(bundle, before);
        EXPECT_EQ(Testing::RecordedMessages(), std::vector<std::string>{"chown timed out"});
    }
    EXPECT_FALSE(std::filesystem::exists(canary));
    EXPECT_TRUE(std::filesystem::is_empty(temp / "tmp")) << "the private folder is removed";
}

TEST_F(OwnershipTest, AFailedChangeCostsTheLimitAndIsNoError) {
    Files::CreateDirectory(temp / "tmp");
    std::string bundle = temp / "Quillnote.app";
    Testing::MakeBundle(bundle, "2.0");
    Owner before = OwnerOf(bundle);
    // A sentinel left where a fixed name would put it must not count as this call's.
    Files::WriteAllText(temp / "tmp/quillnote_chown_done", "");

    Tasks::Limits limits;
    limits.OwnershipFix = TimeSpan::FromMilliseconds(600);
    limits.OwnershipFixPoll = TimeSpan::FromMilliseconds(50);
    Stopwatch elapsed = Stopwatch::StartNew();
    Tasks::FixupAppOwnership("no-such-user-quillnote", bundle, limits);
    TimeSpan took = elapsed.Elapsed();

    EXPECT_GE(took, limits.OwnershipFix);
    EXPECT_LT(took, TimeSpan::FromSeconds(2));
    EXPECT_EQ(Testing::RecordedMessages(), std::vector<std::string>{"chown timed out"});
    ExpectTreeOwnedBy(bundle, before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "tmp"), {}), 1)
        << "only the decoy sentinel is left";
}

// Apply hands the unpacked bundle to the administrator user before it moves it into place.
TEST_F(OwnershipTest, ApplyGivesTheNewBundleToTheAdministratorUser) {
    if (!Files::FileExists(Testing::StandInTool("ditto"))) GTEST_SKIP() << "the ditto stand-in is not built";
    const passwd* nobody = getpwnam("nobody");
    const group* staff = getgrnam("staff");
    if (!staff) GTEST_SKIP() << "this system has no group \"staff\"";
    Files::CreateDirectory(temp / "tmp");
    std::string target = temp / "Applications/Quillnote.app";
    Testing::MakeBundle(target, "1.0");
    Testing::MakePackage(temp / "Update.qnpkg", "2.0");
    ScopedVariable helpers(PlatformTools::HelpersOverrideVariable, std::string(QUILLNOTE_TOOLS_BIN_DIR));

    Tasks::Apply(target, temp / "Update.qnpkg", "nobody");

    EXPECT_EQ(Testing::BundleVersion(target), "2.0");
    ExpectTreeOwnedBy(target, {nobody->pw_uid, staff->gr_gid});
    EXPECT_TRUE(Contains(Testing::RecordedMessages(), "Fixup app ownership"));
    EXPECT_FALSE(Contains(Testing::RecordedMessages(), "chown timed out"));
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

// scripts/install-deps.sh against fake system tools: the package database and apt-get are
// scripts of the test's own, first on the PATH, and what the script changes on the machine
// (/usr/sbin/policy-rc.d, /Applications) lies in a folder of the test's own. The machine's apt
// is never run.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace Quillnote::Testing {
namespace {
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

class InstallDepsTest : public ::testing::Test {
protected:
    struct Outcome {
        int status = -1;
        std::string errors;  // standard error
    };

    // The package database lacks MISSING ("" for none); apt-get install exits with APT_STATUS
    // and notes, in apt.log, whether the policy file was in place while it ran. id says UID.
    Outcome Run(const std::string& missing, int aptStatus, int uid = 0) {
        WriteFile(bin_ / "id", "#!/bin/sh\necho " + std::to_string(uid) + "\n", true);
        WriteFile(bin_ / "dpkg-query",
                  "#!/bin/sh\n[ \"$3\" = '" + missing + "' ] && exit 1\nprintf 'install ok installed'\n", true);
        WriteFile(bin_ / "apt-get",
                  "#!/bin/sh\n[ \"$1\" = update ] && exit 0\n"
                  "{ [ -e '" + Policy().string() + "' ] && echo \"$* with policy\" || echo \"$* without policy\"; } >> '" +
                      (folder_ / "apt.log") + "'\nexit " + std::to_string(aptStatus) + "\n",
                  true);
        // sudo cannot ask: no password is cached and there is no terminal (setsid below).
        WriteFile(bin_ / "sudo", "#!/bin/sh\n[ \"$1\" = -n ] && exit 1\nexec \"$@\"\n", true);

        const std::string command = "env -i PATH='" + bin_.string() + ":/usr/bin:/bin' QUILLNOTE_INSTALL_DEPS_ROOT='" +
                                    root_.string() + "' setsid -w bash " QUILLNOTE_INSTALL_DEPS " < /dev/null > '" +
                                    (folder_ / "out") + "' 2> '" + (folder_ / "err") + "'";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder_ / "err")};
    }

    fs::path Policy() const { return root_ / "usr/sbin/policy-rc.d"; }
    std::string AptLog() const { return ReadFile(folder_ / "apt.log"); }

    TempFolder folder_;
    fs::path bin_ = folder_ / "bin";
    fs::path root_ = folder_ / "root";

    void SetUp() override {
        fs::create_directories(root_ / "usr/sbin");
        fs::create_directories(root_ / "Applications");
    }
};

// The policy keeps every service of the machine from starting: the script's own goes whatever
// apt-get does, and one that was there before stays as it was.
TEST_F(InstallDepsTest, OnlyThePolicyThatWasThereBeforeOutlivesTheInstall) {
    struct Case {
        const char* name;
        bool policyBefore;
        int aptStatus;
    } cases[] = {
        {"install fails", false, 100},
        {"install succeeds", false, 0},
        {"install fails, a policy was there", true, 100},
    };
    const std::string theirs = "#!/bin/sh\nexit 0\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder_ / "apt.log");
        fs::remove(Policy());
        if (c.policyBefore) WriteFile(Policy(), theirs, true);

        Outcome outcome = Run("jq", c.aptStatus);

        EXPECT_EQ(outcome.status == 0, c.aptStatus == 0) << outcome.errors;
        EXPECT_EQ(AptLog(), "install -y -qq --no-install-recommends jq with policy\n");
        if (c.policyBefore) {
            EXPECT_EQ(ReadFile(Policy()), theirs);
        } else {
            EXPECT_FALSE(fs::exists(Policy()));
        }
    }
}

TEST_F(InstallDepsTest, MakesTheApplicationsFolderEvenWhenNoPackageIsMissing) {
    fs::remove(root_ / "Applications");
    Outcome outcome = Run("", 0);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(fs::is_directory(root_ / "Applications"));
    EXPECT_EQ(AptLog(), "");
}

TEST_F(InstallDepsTest, WithoutRootOrAPasswordPromptSaysInOneLineToRunItAsRoot) {
    Outcome outcome = Run("jq", 0, 1000);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              "Missing jq, and sudo cannot ask for a password here: run scripts/install-deps.sh as root.\n");
    EXPECT_EQ(AptLog(), "");
    EXPECT_FALSE(fs::exists(Policy()));
}

}  // namespace
}  // namespace Quillnote::Testing

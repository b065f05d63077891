/*
 * Checks the sandbox program end to end. One test shows that a script's changes to a system folder
 * and its host-name answers stay inside the namespaces. Another shows that the administrator
 * prompt decides whether sudo succeeds for an unprivileged user. A third shows that --linger keeps
 * background work alive, while without it that work ends with the namespace. The last shows that
 * an unprivileged caller can use the sandbox through user namespaces. Each runs its scripts
 * through SandboxFixture::InSandbox and reads the results back from the state folder.
 */
#include "tests/support/Eventually.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace Quillnote::Testing {
namespace {

namespace fs = std::filesystem;

using SandboxTest = SandboxFixture;

// Reads each /proc entry's cmdline, whose arguments are separated by NUL bytes, and looks for the
// text anywhere in it; entries that are not processes, or processes that just ended, read as empty
// and never match.
bool ProcessRunsWith(const std::string& argument) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(argument) != std::string::npos) return true;
    }
    return false;
}

TEST_F(SandboxTest, ChangesStayInsideTheNamespaces) {
    // Recorded first, so the host folder's mode can be compared after the run.
    auto hostApplications = fs::status(fs::path("/Applications")).permissions();
    // Exit 3 shows that the script's own status comes back through the sandbox; the host lines
    // below are matched with the padding getent prints.
    auto run = InSandbox(R"SH(
        echo "home $HOME"; echo "tmp $TMPDIR"
        getent hosts download.quillnote.com quillnote.azureedge.net o1000001.ingest.sentry.io captive.apple.com
        stat -c 'applications %U %a' /Applications
        touch /Applications/marker
        exit 3
    )SH");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("home " + (state_ / "home").string() + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tmp " + (state_ / "tmp").string() + "\n"), std::string::npos) << run.output;
    for (const auto* line : {"127.0.0.2       download.quillnote.com", "127.0.0.3       quillnote.azureedge.net",
                             "127.0.0.4       o1000001.ingest.sentry.io", "127.0.0.5       captive.apple.com",
                             "applications root 755"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    // The marker lands in state_/applications, so the sandbox's /Applications is backed by the
    // state folder while the host's stays untouched.
    EXPECT_TRUE(fs::exists(state_ / "applications" / "marker"));
    EXPECT_FALSE(fs::exists("/Applications/marker"));
    EXPECT_EQ(fs::status(fs::path("/Applications")).permissions(), hostApplications);
    // The host's hosts file must not gain the fake names.
    EXPECT_EQ(ReadFile("/etc/hosts").find("quillnote"), std::string::npos);
}

// elevated is the expected outcome of sudo for this answer; PrintTo shows a failing row as the
// sandbox options it used.
struct PromptRow {
    std::string prompt;
    std::string applicationsOwner;
    bool elevated;

    friend void PrintTo(const PromptRow& row, std::ostream* os) {
        *os << "--prompt " << row.prompt << " --applications-owner " << row.applicationsOwner;
    }
};

class AdministratorPromptTest : public SandboxFixture, public ::testing::WithParamInterface<PromptRow> {};

TEST_P(AdministratorPromptTest, SudoAskpassFollowsTheAnswer) {
    const auto& row = GetParam();
    // The test expects prompts.log to hold exactly this text and a newline, so the askpass helper
    // saw the prompt given to sudo -p.
    const std::string prompt = "Quillnote Installer needs your permission to update the application.";
    auto run = InSandbox(R"SH(
        echo "user $(id -un) $(id -u)"; echo "groups $(id -G)"
        stat -c 'applications %U %a' /Applications
        stat -c 'home %U' "$HOME"
        sudo -A -p ')SH" + prompt + R"SH(' -- /bin/sh -c 'id -u > "$0"' "$SANDBOX_STATE/elevated" 2>/dev/null
        echo "sudo $?"
    )SH", {"--as-user", "--prompt", row.prompt, "--applications-owner", row.applicationsOwner});
    // Exit 77 skips with the output, as in the suite's probe.
    if (run.exitCode == 77) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The script must run as the unprivileged test account, not as the caller.
    EXPECT_NE(run.output.find("user quillnote-tester 4242\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" 80"), std::string::npos) << run.output; // the admin group
    EXPECT_NE(run.output.find("home quillnote-tester\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("applications " +
                              std::string(row.applicationsOwner == "user" ? "quillnote-tester" : "root") + " 755\n"),
              std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(state_ / "prompts.log"), prompt + "\n");
    // On allow the elevated shell writes its uid, 0; on deny sudo fails and the file is never
    // created.
    if (row.elevated) {
        EXPECT_NE(run.output.find("sudo 0\n"), std::string::npos) << run.output;
        EXPECT_EQ(ReadFile(state_ / "elevated"), "0\n");
    } else {
        EXPECT_EQ(run.output.find("sudo 0\n"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(state_ / "elevated"));
    }
}

// The name generator turns each row into, for example, allow_root, so a case shows as
// Answers/AdministratorPromptTest.SudoAskpassFollowsTheAnswer/allow_root.
INSTANTIATE_TEST_SUITE_P(Answers, AdministratorPromptTest,
                         ::testing::Values(PromptRow{"allow", "root", true}, PromptRow{"deny", "root", false},
                                           PromptRow{"allow", "user", true}),
                         [](const auto& info) { return info.param.prompt + "_" + info.param.applicationsOwner; });

TEST_F(SandboxTest, LingerWaitsForWhatTheCommandLeftRunning) {
    // The installer's relaunch script outlives the installer; --linger lets it finish.
    auto lingered = InSandbox("(sleep 0.5; touch \"$SANDBOX_STATE/late\") & exit 0", {"--linger", "5"});
    ASSERT_EQ(lingered.exitCode, 0) << lingered.output;
    EXPECT_TRUE(fs::exists(state_ / "late"));

    // Without it they end with the namespace.
    const std::string marker = "left-running-" + state_.filename().string();
    // The marker is the inner bash's $0, so it appears in that process's cmdline for
    // ProcessRunsWith to find.
    auto ended = InSandbox("bash -c 'sleep 60; :' " + marker + " & exit 0");
    ASSERT_EQ(ended.exitCode, 0) << ended.output;
    // Polled for up to three seconds, since ending the leftover process may lag behind the
    // sandbox's own exit.
    EXPECT_TRUE(Eventually([&] { return !ProcessRunsWith(marker); }, std::chrono::seconds(3))) << marker << " still runs";
}

TEST_F(SandboxTest, WorksForAnUnprivilegedCallerThroughUserNamespaces) {
    // Only root can switch to nobody with setpriv.
    if (::getuid() != 0) GTEST_SKIP() << "already running unprivileged: every other test covers this";
    fs::create_directories(state_ / "nobody");
    WriteFile(state_ / "nobody" / "files" / "file", "served");
    // The sandbox runs as nobody here and must be able to write its own state folder.
    std::string chown = "chown -R nobody " + (state_ / "nobody").string();
    ASSERT_EQ(std::system(chown.c_str()), 0);
    auto inner = state_ / "nobody";
    // The test expects the fake internet to serve inner/files/file at this address, so got should
    // hold "served".
    std::string command = "setpriv --reuid nobody --regid nogroup --clear-groups -- " + std::string(QUILLNOTE_SANDBOX) +
                          " --state " + inner.string() + " --fake-internet " + QUILLNOTE_FAKE_INTERNET +
                          " -- curl -sS -o " + (inner / "got").string() +
                          " https://download.quillnote.com/file > " + (inner / "out").string() + " 2>&1";
    int status = std::system(command.c_str());
    // A child killed by a signal fails here rather than being read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << ReadFile(inner / "out");
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(inner / "out");
    EXPECT_EQ(ReadFile(inner / "got"), "served");
}

} // namespace
} // namespace Quillnote::Testing

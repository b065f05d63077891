/*
 * Exercises the installer's program-level helpers: reading the mode variable into an InstallerMode
 * and its tag, choosing the Sentry environment and DSN, resetting an inherited SIGCHLD state, the
 * administrator check that runs id, the staging folder and its cleanup path, and the relaunch
 * shell script. Several tests change process-wide state: environment variables through
 * ScopedVariable, the SIGCHLD action, or a script named id beside the test executable. Each puts
 * that state back before it ends. The relaunch tests run RelaunchScript under /bin/sh with PID,
 * CLEANUP_PATH and LAUNCH_PATH in its environment. A bin folder is put first on its PATH, so an
 * open script there records what it was given.
 */
#include "InstallerTestSupport.h"

#include "Quillnote.Html.Mac.Installer/InstallerMode.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "Quillnote.Html.Mac.Installer/SentryEnvironment.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Testing;
using Platform::Runtime::Environment;
using Platform::Runtime::Files;
using Platform::Runtime::Path;
using Platform::Runtime::TimeSpan;

// One row of the mode table: the variable's text (nullopt when it is unset), the mode Parse must
// return, and the tag TagValue must give for that mode.
struct ModeCase {
    std::optional<std::string> text;
    InstallerMode mode;
    std::string tag;
};

TEST(InstallerModeTest, ReadsTheModeFromTheVariableText) {
    // Names match in any case, and decimal numbers may carry blanks and one plus sign. A number
    // outside the named modes is kept as a cast value whose tag is the number itself. Anything
    // else falls back to Install: an unknown word, "99999999999" (too large to parse) or "+-1".
    const std::vector<ModeCase> cases = {
        {std::nullopt, InstallerMode::Install, "install"},
        {"", InstallerMode::Install, "install"},
        {"reinstall", InstallerMode::Install, "install"},
        {"UPDATE", InstallerMode::Update, "update"},
        {"1", InstallerMode::Update, "update"},
        {"Apply", InstallerMode::Apply, "apply"},
        {"2", InstallerMode::Apply, "apply"},
        {"7", static_cast<InstallerMode>(7), "7"},
        {" 2 ", InstallerMode::Apply, "apply"},
        {"-3", static_cast<InstallerMode>(-3), "-3"},
        {"99999999999", InstallerMode::Install, "install"},
        {"+2", InstallerMode::Apply, "apply"},
        {"+-1", InstallerMode::Install, "install"},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the text it came from, "<missing>" when the variable was
        // unset.
        SCOPED_TRACE(c.text.value_or("<missing>"));
        InstallerMode mode = InstallerModes::Parse(c.text);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(InstallerModes::TagValue(mode), c.tag);
    }
}

TEST(SentryEnvironmentTest, OnlyBuildsWithoutARealVersionAreDevelopment) {
    EXPECT_EQ(SentryEnvironment::Of(std::nullopt), "development");
    EXPECT_EQ(SentryEnvironment::Of(""), "development");
    EXPECT_EQ(SentryEnvironment::Of("1.0.0"), "development");
    EXPECT_EQ(SentryEnvironment::Of("1.0.0.1"), std::nullopt);
    EXPECT_EQ(SentryEnvironment::Of("1.0.0-beta"), std::nullopt);
    EXPECT_EQ(SentryEnvironment::Of("1.4.2"), std::nullopt);
}

TEST(SentryEnvironmentTest, TheDsnSettingReplacesTheBuiltInOne) {
    {
        // ScopedVariable restores the earlier value at the end of its scope, so this unset does
        // not reach the second check.
        ScopedVariable unset("QUILLNOTE_SENTRY_DSN", std::nullopt);
        EXPECT_EQ(SentryEnvironment::Dsn(), SentryEnvironment::BuiltInDsn);
    }
    ScopedVariable set("QUILLNOTE_SENTRY_DSN", "http://key@127.0.0.1:1/2");
    EXPECT_EQ(SentryEnvironment::Dsn(), "http://key@127.0.0.1:1/2");
}

// In a child that inherited the given SIGCHLD state: runs ResetChildSignal, writes the tag it
// saw, "|", and whether SIGCHLD was default and unblocked afterwards to standard error, and exits.
[[noreturn]] void ReportChildSignalReset(bool ignore, bool block) {
    // Builds the inherited state the parameters ask for: SIGCHLD ignored, blocked in the signal
    // mask, both, or neither.
    if (ignore) signal(SIGCHLD, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    // With block false, SIG_UNBLOCK also clears any mask the test runner left, so the "default"
    // case really starts unblocked.
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);

    bool ignored = false;
    bool blocked = false;
    // ResetChildSignal reports through its two out-parameters what it found, and SigchldTag turns
    // that into the text the test compares.
    Program::ResetChildSignal(ignored, blocked);

    sigset_t now;
    // A null new set makes sigprocmask only read the current mask.
    sigprocmask(SIG_BLOCK, nullptr, &now);
    struct sigaction action {};
    sigaction(SIGCHLD, nullptr, &action);
    // "clean" needs both parts: the default action and SIGCHLD no longer in the mask.
    bool clean = action.sa_handler == SIG_DFL && !sigismember(&now, SIGCHLD);
    std::fputs((Program::SigchldTag(ignored, blocked) + "|" + (clean ? "clean" : "unchanged")).c_str(), stderr);
    // _exit ends the child at once, without atexit handlers or static destructors. Exit code 0 is
    // what EXPECT_EXIT checks.
    _exit(0);
}

TEST(ProgramTest, ResetsAnInheritedIgnoredAndBlockedChildSignal) {
    using namespace std::string_literals;
    using ::testing::Eq;
    using ::testing::ExitedWithCode;
    // EXPECT_EXIT runs the call in a child process, so the SIGCHLD changes never touch the test
    // process. The tag lists "ignored" before "blocked", joined by a comma, and is "default" when
    // neither applies.
    EXPECT_EXIT(ReportChildSignalReset(true, true), ExitedWithCode(0), Eq("ignored,blocked|clean"s));
    EXPECT_EXIT(ReportChildSignalReset(true, false), ExitedWithCode(0), Eq("ignored|clean"s));
    EXPECT_EXIT(ReportChildSignalReset(false, true), ExitedWithCode(0), Eq("blocked|clean"s));
    EXPECT_EXIT(ReportChildSignalReset(false, false), ExitedWithCode(0), Eq("default|clean"s));
}

// A handler other than SIG_IGN must be in place again after the reset. The ignored flag must be
// turned to false even though it came in as true.
TEST(ProgramTest, AnOtherInheritedHandlerIsPutBack) {
    struct sigaction saved {};
    sigaction(SIGCHLD, nullptr, &saved);
    // A captureless lambda held in a static function pointer, so it can be handed to signal and
    // compared with sa_handler.
    static void (*const handler)(int) = [](int) {};
    signal(SIGCHLD, handler);

    bool ignored = true;
    bool blocked = true;
    Program::ResetChildSignal(ignored, blocked);

    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_FALSE(ignored);
    EXPECT_EQ(now.sa_handler, handler);
    // Restores the saved SIGCHLD action so later tests start from the state this one found.
    sigaction(SIGCHLD, &saved, nullptr);
}

// The administrator test finds "id" beside our own executable first. One test walks the whole
// table so that no two cases write that file at once.
TEST(ProgramTest, AdministratorTestReadsTheGroupsOfId) {
    const std::string folder = Path::GetDirectoryName(Environment::ProcessPath());
    // The script is written beside the test executable, so the test is skipped where that folder
    // cannot be written.
    if (::access(folder.c_str(), W_OK) != 0)
        GTEST_SKIP() << "puts a program beside the test program, and " << folder
                     << " (another user's build) is not writable";
    const std::string fakeId = Path::Combine(folder, "id");
    struct Case {
        std::string name;
        std::string body;
        bool admin;
    };
    // The check is true when 80 stands as a whole group anywhere in the output, and not when it is
    // only part of 800 or 801. Exit status does not matter: "fails" prints 80, exits 1 and still
    // counts. The fourth case prints 80 only when the first argument is -G, which shows that id is
    // asked with -G.
    const std::vector<Case> cases = {
        {"80 among ten groups", "echo '20 12 61 79 80 81 98 33 100 204'", true},
        {"80 last", "printf '20 12 61 79 81 98 33 100 204 80\\n'", true},
        {"800 and 801 only", "echo '20 800 801'", false},
        {"not asked for the groups", "[ \"$1\" = -G ] || exit 0; echo 80", true},
        {"fails", "echo 80; exit 1", true},
        {"prints nothing", "exit 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file before the call, so each call runs the body of that
        // case.
        WriteScript(fakeId, c.body);
        EXPECT_EQ(Program::IsUserAdmin(), c.admin);
    }

    // Closes its output, then never exits: killed once the limit has passed, and no administrator.
    WriteScript(fakeId, "echo 80; exec >&-; exec sleep 30");
    // The script prints 80, closes its output and then sleeps 30 s. With a 300 ms limit the call
    // must still return false well under 5 s. So the limit must also end the wait on the process
    // itself, not only on its output.
    auto watch = Platform::Runtime::Stopwatch::StartNew();
    EXPECT_FALSE(Program::IsUserAdmin("id", TimeSpan::FromMilliseconds(300)));
    EXPECT_LT(watch.Elapsed(), TimeSpan::FromSeconds(5));

    // Removes the script so no id is left beside the test executable.
    Files::DeleteFile(fakeId);
}

TEST(ProgramTest, NoIdProgramMeansNoAdministrator) {
    // An id path that cannot be started gives false rather than an error.
    EXPECT_FALSE(Program::IsUserAdmin("/nonexistent/id", TimeSpan::FromMilliseconds(300)));
}

TEST(RelaunchTest, OnlyAnInstallerBundleInTheStagingFolderIsRemoved) {
    // StagingFolderPath is TMPDIR joined with Quillnote.noindex, and /tmp is used when TMPDIR is
    // unset or empty. CleanupPathFor returns the path only when its second argument is true and
    // the path is exactly "Quillnote Installer.app" directly inside that folder. A different case,
    // name or folder gives "".
    ScopedVariable temp("TMPDIR", "/var/folders/xy/T");
    EXPECT_EQ(Program::StagingFolderPath(), "/var/folders/xy/T/Quillnote.noindex");
    const std::string staged = "/var/folders/xy/T/Quillnote.noindex/Quillnote Installer.app";
    EXPECT_EQ(Program::CleanupPathFor(staged, true), staged);
    EXPECT_EQ(Program::CleanupPathFor(staged, false), "");
    EXPECT_EQ(Program::CleanupPathFor("/var/folders/xy/T/Quillnote.noindex/Other.app", true), "");
    EXPECT_EQ(Program::CleanupPathFor("/Applications/Quillnote Installer.app", true), "");
    EXPECT_EQ(Program::CleanupPathFor("/var/folders/xy/T/Quillnote.noindex/quillnote installer.app", true), "");
    {
        ScopedVariable unset("TMPDIR", std::nullopt);
        EXPECT_EQ(Program::StagingFolderPath(), "/tmp/Quillnote.noindex");
    }
    ScopedVariable empty("TMPDIR", "");
    EXPECT_EQ(Program::StagingFolderPath(), "/tmp/Quillnote.noindex");
}

// The script waits for the installer's process to end, removes the cleanup path and opens the
// launch path; paths with blanks and quotes pass intact.
TEST(RelaunchTest, ScriptWaitsThenRemovesAndOpens) {
    TempFolder folder;
    const std::string bin = folder / "bin";
    const std::string opened = folder / "opened.txt";
    // The open script appends its first argument to opened.txt. The file name is shell-quoted so
    // the temp path survives the shell.
    WriteScript(Path::Combine(bin, "open"), "printf '%s\\n' \"$1\" >> " + ShellQuoted(opened));
    const std::string cleanup = folder / "Quillnote.noindex/Quillnote Installer.app";
    Files::CreateDirectory(Path::Combine(cleanup, "Contents"));
    // Blanks, double quotes and single quotes in the launch path check that the script passes it
    // on unchanged.
    const std::string launch = folder / "Apps/Quill \"note\" 'x'.app";

    Platform::Runtime::ProcessStartInfo waitedFor;
    waitedFor.FileName = "/bin/sleep";
    waitedFor.Arguments = {"0.5"};
    // The script is given this half-second sleep's process id as the process to wait for.
    auto installer = Platform::Runtime::Process::Start(waitedFor);

    Platform::Runtime::ProcessStartInfo script;
    script.FileName = "/bin/sh";
    script.Arguments = {"-c", Program::RelaunchScript};
    script.Environment = {{"PID", std::to_string(installer->Id())}, {"CLEANUP_PATH", cleanup}, {"LAUNCH_PATH", launch}};
    script.PathPrepend = {bin};
    auto relaunch = Platform::Runtime::Process::Start(script);

    // After 200 ms the sleep is still running, so the script must still be waiting and the bundle
    // must still exist.
    ASSERT_FALSE(relaunch->WaitForExit(TimeSpan::FromMilliseconds(200)));
    EXPECT_TRUE(Files::DirectoryExists(cleanup)) << "removed before the installer ended";
    ASSERT_TRUE(installer->WaitForExit(TimeSpan::FromSeconds(5)));
    // Once the sleep ends, the script must finish within 5 s, having removed the bundle and called
    // open exactly once with the launch path.
    ASSERT_TRUE(relaunch->WaitForExit(TimeSpan::FromSeconds(5)));
    EXPECT_FALSE(Files::DirectoryExists(cleanup));
    EXPECT_EQ(Files::ReadAllText(opened), launch + "\n");
}

TEST(RelaunchTest, EmptyPathsRemoveAndOpenNothing) {
    TempFolder folder;
    const std::string bin = folder / "bin";
    const std::string opened = folder / "opened.txt";
    WriteScript(Path::Combine(bin, "open"), "echo called >> " + ShellQuoted(opened));

    Platform::Runtime::ProcessStartInfo script;
    script.FileName = "/bin/sh";
    script.Arguments = {"-c", Program::RelaunchScript};
    // The script gets empty paths and a process id it has to look for, must end within 5 s, and
    // must never run open.
    script.Environment = {{"PID", "999999999"}, {"CLEANUP_PATH", ""}, {"LAUNCH_PATH", ""}};
    script.PathPrepend = {bin};
    auto relaunch = Platform::Runtime::Process::Start(script);
    ASSERT_TRUE(relaunch->WaitForExit(TimeSpan::FromSeconds(5)));
    EXPECT_FALSE(Files::FileExists(opened));
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

/*
 * Tests the privileged update path through fake and built interpreter programs. ApplyElevated runs
 * against a fake osascript, found through the helpers override variable, that records its
 * arguments and pid and then exits, fails, keeps writing or stalls. The tests then check the
 * error, the elapsed time and that the interpreter ended. ApplyWithElevation runs as the user
 * nobody against a root-owned target, and the breadcrumbs, the interpreter's log and the left-over
 * files show the order of the clean-ups. The quoting tests pass hostile values through the built
 * osascript tool to a script that dumps what it received.
 */
#include "Quillnote.Html.Mac.Installer/Tasks.h"

#include "InstallerTestSupport.h"
#include "platform/tools/PlatformTools.h"
#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/Stopwatch.h"

#include <gtest/gtest.h>

#include <ostream>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::Runtime;
using Platform::Tools::PlatformTools;
using Testing::ScopedVariable;
using Testing::ShellQuoted;
using Testing::TempFolder;
using Testing::WriteScript;

// Splits NUL-terminated fields: a\0\0b\0 gives a, an empty field and b, so an empty user stays a
// field of its own; text after the last NUL is dropped, and empty input gives no fields.
std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

// ---- ApplyElevated with a fake interpreter ------------------------------------------------

struct ElevatedCase {
    const char* name;
    // The fake osascript; $NEW is the ".new" sibling the privileged instance would write.
    const char* script;
    // The message of the general error raised; "" when ApplyElevated returns.
    const char* error;
    // Upper bound on the time the call may take.
    TimeSpan below;
    // Lets gtest print a case by its name instead of its bytes.
    friend void PrintTo(const ElevatedCase& c, std::ostream* out) { *out << c.name; }
};

class ApplyElevatedTest : public ::testing::TestWithParam<ElevatedCase> {};

// Inactivity limit for these cases: short enough to keep the stalled case under two seconds, yet
// longer than the 0.2 s gap between writes in the writing case.
const TimeSpan Limit = TimeSpan::FromMilliseconds(800);

TEST_P(ApplyElevatedTest, EndsWithTheInterpreter) {
    const ElevatedCase& c = GetParam();
    TempFolder temp;
    std::string target = temp / "Applications/Quillnote.app";
    std::string package = temp / "Update.qnpkg";
    Files::CreateDirectory(temp / "Applications");
    // The fake records each argument NUL-terminated, then its own pid, before it runs the case's
    // body, so both records exist even when the body stalls.
    WriteScript(temp / "helpers/osascript",
                "printf '%s\\0' \"$@\" > " + ShellQuoted(temp / "arguments") + "\necho $$ > " +
                    ShellQuoted(temp / "pid") + "\n" + c.script);
    // Points the tool lookup at this folder, so ApplyElevated starts the fake instead of the
    // system osascript.
    ScopedVariable helpers(PlatformTools::HelpersOverrideVariable, temp / "helpers");
    ScopedVariable newSibling("NEW", target + ".new");

    Tasks::Limits limits;
    limits.ElevatedApplyInactivity = Limit;
    Stopwatch elapsed = Stopwatch::StartNew();
    std::exception_ptr error;
    try {
        Tasks::ApplyElevated(target, package, "anna", limits);
    } catch (...) {
        error = std::current_exception();
    }

    EXPECT_EQ(Errors::Message(error), c.error);
    if (error) {
        EXPECT_EQ(Errors::TypeName(error), "Exception");
    }
    EXPECT_LT(elapsed.Elapsed(), c.below);
    // The interpreter must get exactly -e and the statement, whose executable is this test
    // binary's own path.
    EXPECT_EQ(SplitNul(Files::ReadAllText(temp / "arguments")),
              (std::vector<std::string>{
                  "-e", Tasks::ElevatedApplyStatement(target, package, "anna", Environment::ProcessPath())}));
    // Whatever happened, the interpreter is not left running.
    EXPECT_TRUE(Testing::ProcessEnded(std::stoi(Files::ReadAllText(temp / "pid")), TimeSpan::FromSeconds(2)));
}

// KeepsWritingLongerThanTheLimit writes one file every 0.2 s for ten rounds, about 2 s in all and
// more than twice the 800 ms limit, yet it is never silent for 800 ms, so it must succeed.
// MakesNoProgress uses exec for sleep, which keeps the recorded pid, and must fail within a second
// of the limit; 800 ms shows as 0 minutes in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyElevatedTest,
    ::testing::Values(
        ElevatedCase{"Succeeds", "exit 0", "", TimeSpan::FromMilliseconds(500)},
        // A cancelled prompt ends the wait at once, long before the limit.
        ElevatedCase{"PromptCancelled", "exit 1", "Elevated apply process failed with status code 1",
                     TimeSpan::FromMilliseconds(500)},
        ElevatedCase{"KeepsWritingLongerThanTheLimit",
                     "mkdir -p \"$NEW\"\nfor i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.2; echo $i > \"$NEW/f$i\"; done",
                     "", TimeSpan::FromSeconds(5)},
        ElevatedCase{"MakesNoProgress", "exec sleep 30",
                     "Elevated apply process made no progress for 0 minutes: the administrator prompt went "
                     "unanswered, or the apply stalled",
                     Limit + TimeSpan::FromSeconds(1)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ApplyWithElevation as an ordinary user -----------------------------------------------

// Runs the scope with the effective user "nobody", so that root-owned folders refuse writes.
class AsNobody {
public:
    // The group goes first, because once the effective user is nobody the process may no longer
    // change its group.
    explicit AsNobody(const passwd& user) {
        if (setegid(user.pw_gid) != 0 || seteuid(user.pw_uid) != 0) throw std::runtime_error("seteuid failed");
    }
    ~AsNobody() {
        // Root must come back before the group can be restored; if either step fails the process
        // aborts rather than run further tests as nobody.
        if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
    }
    // Not copyable, so each switch is undone exactly once.
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
};

struct ElevationCase {
    const char* name;
    // Whether the update package is made before the call.
    bool package;
    // Exit status of the fake interpreter.
    int interpreterStatus;
    // Breadcrumb messages expected, in order.
    std::vector<std::string> breadcrumbs;
    // Expected error message; nullptr when the call returns.
    const char* error;
    // What the fake interpreter saw when it started; "" when it never ran.
    const char* interpreterSaw;
    friend void PrintTo(const ElevationCase& c, std::ostream* out) { *out << c.name; }
};

class ApplyWithElevationTest : public ::testing::TestWithParam<ElevationCase> {};

TEST_P(ApplyWithElevationTest, RunsThePrivilegedApplyBetweenTheCleanUps) {
    const ElevationCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    if (!Files::FileExists(Testing::StandInTool("ditto"))) GTEST_SKIP() << "the ditto stand-in is not built";

    // /Applications belongs to root; the home folder with the user-level copy, the package and
    // the interpreter's log belong to the user.
    TempFolder temp;
    std::string target = temp / "Applications/Quillnote.app";
    // Version 1.0 must still be there in every case, because the fake interpreter never touches
    // the target.
    Testing::MakeBundle(target, "1.0");
    std::string home = temp / "home";
    std::string userCopy = home + "/Applications/Quillnote.app";
    Testing::MakeBundle(userCopy, "0.9");
    std::string package = home + "/Update.qnpkg";
    if (c.package) Testing::MakePackage(package, "2.0");
    // Linking ditto beside the fake osascript lets one override folder serve both tools.
    std::filesystem::create_symlink(Testing::StandInTool("ditto"), temp / "ditto");
    // The fake logs, into the user's home, whether the user-level copy and the package still exist
    // when it starts, which fixes its place between the two deletions.
    WriteScript(temp / "osascript",
                "{ [ -d \"$USER_COPY\" ] && echo user-copy; [ -f \"$PACKAGE\" ] && echo package; echo ran; } > "
                "\"$HOME/log\"\nexit " + std::to_string(c.interpreterStatus));
    // The user's own files, as in a real home folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The directory iterator skips the folder it starts from, so home itself is handed over
    // separately.
    ASSERT_EQ(lchown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    // HOME places the log, and the expected DefaultUserAppPath lies under it.
    ScopedVariable homeVariable("HOME", home);
    ScopedVariable helpers(PlatformTools::HelpersOverrideVariable, temp.Path());
    ScopedVariable userCopyVariable("USER_COPY", userCopy);
    ScopedVariable packageVariable("PACKAGE", package);
    // Cleared after the setup, so only the call's own breadcrumbs are compared.
    Testing::ClearBreadcrumbs();

    Tasks::Limits limits;
    limits.ElevatedApplyInactivity = TimeSpan::FromSeconds(5);
    std::exception_ptr error;
    {
        // The scope ends before the checks, so they run as root again.
        AsNobody user(*nobody);
        try {
            Tasks::ApplyWithElevation(target, package, "", limits);
        } catch (...) {
            error = std::current_exception();
        }
    }

    EXPECT_EQ(Errors::Message(error), c.error ? c.error : "");
    EXPECT_EQ(Testing::RecordedMessages(), c.breadcrumbs);
    std::string log = temp / "home/log";
    EXPECT_EQ(Files::FileExists(log) ? Files::ReadAllText(log) : "", c.interpreterSaw);
    // Both clean-ups happen whatever the outcome, in the failed case and the package-less case
    // too.
    EXPECT_FALSE(std::filesystem::exists(userCopy));
    EXPECT_FALSE(std::filesystem::exists(package));
    EXPECT_EQ(Testing::BundleVersion(target), "1.0");
    EXPECT_EQ(Testing::RecordedContext("ApplyWithElevation"),
              (Platform::Sentry::ContextEntries{{"DefaultUserAppPath", userCopy}}));
}

// In the third case the log is absent because the interpreter never ran, and no Apply elevated
// breadcrumb appears.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyWithElevationTest,
    ::testing::Values(
        // The lock beside the target cannot be made in root's folder: access denied before anything
        // was touched, so the privileged apply runs after the user-level copy is gone and before
        // the package is.
        ElevationCase{"AccessDeniedThenElevatedApplySucceeds", true, 0,
                      {"Delete existing user app bundle", "Apply elevated", "Delete package"}, nullptr,
                      "package\nran\n"},
        ElevationCase{"AccessDeniedThenElevatedApplyFails", true, 1,
                      {"Delete existing user app bundle", "Apply elevated", "Delete package"},
                      "Elevated apply process failed with status code 1", "package\nran\n"},
        // Any other error is raised without a privileged attempt; the clean-up still runs.
        ElevationCase{"OtherErrorsStartNoElevatedApply", false, 0,
                      {"No package found", "Delete existing user app bundle"}, "No package found", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The statement through the osascript stand-in -----------------------------------------

// Values that would break out of a badly quoted word; CANARY stands for a file that exists only
// if some of it ran.
struct QuotingCase {
    const char* name;
    const char* target;
    const char* package;
    const char* user;
    friend void PrintTo(const QuotingCase& c, std::ostream* out) { *out << c.name; }
};

class ElevatedQuotingTest : public ::testing::TestWithParam<QuotingCase> {};

// Replaces every CANARY with the canary file's path; 6 is the length of CANARY.
std::string WithCanary(std::string text, const std::string& canary) {
    for (size_t at; (at = text.find("CANARY")) != std::string::npos;) text.replace(at, 6, canary);
    return text;
}

TEST_P(ElevatedQuotingTest, ValuesReachThePrivilegedInstanceIntactAndRunNothing) {
    const QuotingCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "the osascript stand-in would ask for a password";
    std::string osascript = Testing::StandInTool("osascript");
    if (!Files::FileExists(osascript)) GTEST_SKIP() << "the osascript stand-in is not built";

    TempFolder temp;
    std::string canary = temp / "canary";
    std::string target = WithCanary(c.target, canary);
    std::string package = WithCanary(c.package, canary);
    std::string user = WithCanary(c.user, canary);
    // The own executable lies in a bundle whose name holds a blank, and worse.
    std::string executable =
        temp / ("Quillnote \"Installer\" it's $(touch " + canary + "); \\.app/Contents/MacOS/Quillnote Installer");
    std::string dump = temp / "environment";
    // The script writes its own path and the four variables the statement sets, NUL-terminated, so
    // every byte that arrived can be compared.
    WriteScript(executable, "printf '%s\\0' \"$0\" \"$INSTALLER_MODE\" \"$TARGET_APP_PATH\" \"$PACKAGE_PATH\" "
                            "\"$CURRENT_ADMIN_USER\" > " + ShellQuoted(dump));

    ProcessStartInfo startInfo;
    startInfo.FileName = osascript;
    // The statement text itself is run by the built osascript tool, so its quoting is exercised
    // end to end.
    startInfo.Arguments = {"-e", Tasks::ElevatedApplyStatement(target, package, user, executable)};
    startInfo.RedirectStandardError = true;
    auto process = Process::Start(startInfo);
    // The assert ends the test if the tool is still running after 10 seconds, since the exit code
    // would then mean nothing.
    ASSERT_TRUE(process->WaitForExit(TimeSpan::FromSeconds(10)));
    EXPECT_EQ(process->ExitCode(), 0) << process->ReadStandardErrorToEnd();

    ASSERT_TRUE(Files::FileExists(dump));
    // $0 equal to executable shows that the path, with its blank, quotes and backslash, arrived as
    // one word.
    EXPECT_EQ(SplitNul(Files::ReadAllText(dump)),
              (std::vector<std::string>{executable, "apply", target, package, user}));
    // The canary file exists only if some part of a value or of the path was run by a shell.
    EXPECT_FALSE(std::filesystem::exists(canary));
}

// QuoteBreakers aim at both levels: the single quotes of the shell word, and, through a backslash
// and a double quote, the AppleScript string that holds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElevatedQuotingTest,
    ::testing::Values(
        QuotingCase{"Blanks", "/Applications/Quillnote.app", "/Users/anna/Library/Application Support/Update.qnpkg",
                    "anna"},
        QuotingCase{"EmptyUser", "/Applications/Quillnote.app", "/tmp/Update.qnpkg", ""},
        QuotingCase{"SingleQuotes", "/tmp/it's/Quillnote.app", "/tmp/''/Update.qnpkg", "o'brien"},
        QuotingCase{"DoubleQuotesAndBackslashes", "/tmp/say \"hi\"\\/Quillnote.app", "C:\\\\pkg\\\\\"x\".qnpkg",
                    "a\\\"b"},
        QuotingCase{"CommandSubstitution", "/tmp/$(touch CANARY)/Quillnote.app", "/tmp/`touch CANARY`.qnpkg",
                    "${HOME}$(touch CANARY)"},
        QuotingCase{"CommandSeparators", "/tmp/x; touch CANARY; #.app", "/tmp/x && touch CANARY | cat",
                    "anna\ntouch CANARY"},
        // Attempts to close the quoting of either level.
        QuotingCase{"QuoteBreakers", "/tmp/'; touch CANARY; '.app", "/tmp/\\'; touch CANARY; echo \\'",
                    "\\\"; do shell script \\\"touch CANARY\\\" \\\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

/*
 * Runs real child programs, mostly /bin/sh scripts, to check how Process starts a program and
 * passes it arguments, environment, working folder and PATH additions. Further tests cover how
 * exit codes and signals are reported. They also check how redirected inputs and outputs behave
 * when the child closes them, exits early, or leaves a background process holding them. Helpers
 * build a start info around a shell script, run it to its end while collecting its output, write
 * executable scripts, and switch the current folder for a scope. Other tests cover bare-name
 * lookup, attaching to a process by id, and that Dispose leaves the child running.
 */
#include "platform/runtime/Process.h"

#include "platform/runtime/Environment.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Path.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Platform::Runtime;
using Quillnote::Testing::TempFolder;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Upper bound for waits that are expected to finish; it is only reached when something hangs.
const TimeSpan kGenerous = TimeSpan::FromSeconds(10);

// With -c the word after the script becomes $0, so the extra arguments arrive as $1 onward and
// "$@" expands to exactly them. Only standard output is redirected.
ProcessStartInfo Shell(const std::string& script, std::vector<std::string> arguments = {}) {
    ProcessStartInfo info;
    info.FileName = "/bin/sh";
    info.Arguments = {"-c", script, "sh"};
    info.Arguments.insert(info.Arguments.end(), arguments.begin(), arguments.end());
    info.RedirectStandardOutput = true;
    return info;
}

// Runs the start info to its end and returns its standard output.
std::string Output(const ProcessStartInfo& info) {
    // Reading the output to its end before waiting keeps a child that writes a lot from blocking
    // on a full pipe while we wait.
    auto process = Process::Start(info);
    std::string output = process->ReadStandardOutputToEnd();
    EXPECT_TRUE(process->WaitForExit(kGenerous));
    return output;
}

void WriteScript(const std::string& path, const std::string& body) {
    // The temporary stream is flushed and closed at the end of the statement, before the
    // permissions make the script executable by everyone.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Changes the process-wide current folder for its lifetime and restores the saved one when
// destroyed; anything that runs meanwhile sees the changed folder.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST(ProcessTests, ArgumentsReachTheChildUnchanged) {
    TempFolder dir;
    // The list holds quotes, command substitutions, a command separator, a glob, a newline,
    // non-ASCII text and an option-like word. If any argument were passed through a shell, the
    // touch commands would create the marker files.
    const std::vector<std::string> arguments = {
        "with blanks", "", "'single'", "\"double\"", "$(touch " + (dir / "injected") + ")",
        "a; touch " + (dir / "injected2"), "`id`", "$HOME", "*", "back\\slash", "line\nbreak", "ünï", "-c",
    };
    // Each argument followed by a NUL, so that none can be mistaken for another.
    std::string output = Output(Shell("for a in \"$@\"; do printf '%s\\0' \"$a\"; done", arguments));

    std::string expected;
    // Mirrors the child's printf, so an empty argument shows up as a lone NUL.
    for (const auto& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(output, expected);
    EXPECT_FALSE(fs::exists(dir / "injected"));
    EXPECT_FALSE(fs::exists(dir / "injected2"));
}

TEST(ProcessTests, EnvironmentOverridesReplaceInheritedValues) {
    ScopedVariable inherited("QUILLNOTE_TEST_INHERITED", "parent");
    ScopedVariable replaced("QUILLNOTE_TEST_REPLACED", "old value");
    ProcessStartInfo info;
    info.FileName = "/usr/bin/env";
    info.RedirectStandardOutput = true;
    // The overrides replace one inherited value and add a new one while the rest is still
    // inherited. The value a=b shows that only the first '=' separates name from value.
    info.Environment = {{"QUILLNOTE_TEST_REPLACED", "new 'value'"}, {"QUILLNOTE_TEST_ADDED", "a=b"}};

    std::string output = Output(info);

    std::vector<std::string> ours;
    std::istringstream lines(output);
    // Only the prefixed test variables are compared, since the rest of the inherited environment
    // varies from run to run.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("QUILLNOTE_TEST_")) ours.push_back(line);
    EXPECT_THAT(ours, ::testing::UnorderedElementsAre("QUILLNOTE_TEST_INHERITED=parent",
                                                      "QUILLNOTE_TEST_REPLACED=new 'value'",
                                                      "QUILLNOTE_TEST_ADDED=a=b"));
}

TEST(ProcessTests, ExitCodesAndSignals) {
    // A child ended by a signal reports 128 plus the signal number; kill -TERM $$ makes the shell
    // signal itself.
    const std::pair<std::string, int> cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& [script, code] : cases) {
        auto process = Process::Start(Shell(script));
        ASSERT_TRUE(process->WaitForExit(kGenerous)) << script;
        EXPECT_TRUE(process->HasExited());
        EXPECT_EQ(process->ExitCode(), code) << script;
    }
}

TEST(ProcessTests, WaitTimesOutThenKillEndsTheProcess) {
    ProcessStartInfo info;
    info.FileName = "/bin/sleep";
    info.Arguments = {"30"};
    auto process = Process::Start(info);
    EXPECT_GT(process->Id(), 0);

    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(process->WaitForExit(TimeSpan::FromMilliseconds(200)));
    // Allows 10 ms of slack in how the 200 ms timeout is measured.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
    EXPECT_FALSE(process->HasExited());
    // ExitCode is only available once the process is known to have exited.
    EXPECT_THROW(process->ExitCode(), InvalidOperationException);

    process->Kill();
    ASSERT_TRUE(process->WaitForExit(kGenerous));
    EXPECT_EQ(process->ExitCode(), 128 + SIGKILL);
    EXPECT_NO_THROW(process->Kill()) << "killing an ended process does nothing";
}

// The exit is seen by waiting for the process, not for the end of its outputs.
TEST(ProcessTests, ExitIsSeenApartFromTheOutputs) {
    {
        // Closes both outputs at once, so both reads reach end of file while the shell still runs
        // for 0.3 s. HasExited staying false shows that the end of the outputs is not taken as the
        // exit.
        ProcessStartInfo info = Shell("exec >&- 2>&-; sleep 0.3; exit 4");
        info.RedirectStandardError = true;
        auto process = Process::Start(info);
        EXPECT_EQ(process->ReadStandardOutputToEnd(), "");
        EXPECT_EQ(process->ReadStandardErrorToEnd(), "");
        EXPECT_FALSE(process->HasExited());
        ASSERT_TRUE(process->WaitForExit(kGenerous));
        EXPECT_EQ(process->ExitCode(), 4);
    }
    {
        // Closed its output and hangs: still killable.
        auto process = Process::Start(Shell("exec >&- sleep 30"));
        // The read ends at once, because exec closed the output before running sleep.
        EXPECT_EQ(process->ReadStandardOutputToEnd(), "");
        EXPECT_FALSE(process->WaitForExit(TimeSpan::FromMilliseconds(100)));
        process->Kill();
        ASSERT_TRUE(process->WaitForExit(kGenerous));
        EXPECT_EQ(process->ExitCode(), 128 + SIGKILL);
    }
}

// A child that exits and leaves a process of its own holding the output: what the child wrote is
// read without waiting for the output's end, whether a reading had started or not.
TEST(ProcessTests, OutputSoFarIsWhatAnExitedChildWroteThoughItsOutputStaysOpen) {
    TempFolder folder;
    for (bool readingStarted : {true, false}) {
        // The background sleep inherits the output pipe and keeps it open after the shell exits.
        // Its pid goes into the file named by $1 so the test can end it.
        auto process = Process::Start(Shell("printf 'listed\\n'; sleep 30 & echo $! > \"$1\"", {folder / "left"}));
        Task<std::string> whole;
        // In one round an asynchronous read to the end is already pending when the child exits; in
        // the other no read has begun.
        if (readingStarted) whole = process->ReadStandardOutputToEndAsync();
        ASSERT_TRUE(process->WaitForExit(kGenerous));
        auto started = std::chrono::steady_clock::now();

        // ReadStandardOutputSoFar must return what was written without waiting for end of file,
        // far sooner than its timeout.
        EXPECT_EQ(process->ReadStandardOutputSoFar(kGenerous), "listed\n") << readingStarted;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << readingStarted;
        if (readingStarted) {
            // The pending read to the end must count as finished once the child has exited, though
            // the pipe still has a writer.
            EXPECT_TRUE(whole.Wait(TimeSpan::Zero)) << "the reading has ended";
        }
        // A full read afterwards returns at once with the same text instead of blocking on the
        // still-open pipe.
        EXPECT_EQ(process->ReadStandardOutputToEnd(), "listed\n") << "later reads give the same text";

        std::ifstream left(folder / "left");
        int pid = 0;
        left >> pid;
        ASSERT_GT(pid, 0);
        // Ends the leftover sleep so it does not outlive the test; the next round starts its own.
        kill(pid, SIGKILL);
    }
}

TEST(ProcessTests, AsyncReadOfALargeStandardErrorDoesNotBlockTheChild) {
    // Writes 4096 lines of 256 bytes each (255 digits plus a newline) to standard error, far more
    // than a pipe holds. The final echo on standard output is reached only if standard error keeps
    // being drained.
    ProcessStartInfo info = Shell("i=0; while [ $i -lt 4096 ]; do printf '%0255d\\n' $i >&2; i=$((i+1)); done; echo done");
    info.RedirectStandardError = true;
    auto process = Process::Start(info);
    Task<std::string> error = process->ReadStandardErrorToEndAsync();

    // Standard output is read on this thread while standard error drains in the background.
    EXPECT_EQ(process->ReadStandardOutputToEnd(), "done\n");
    ASSERT_TRUE(process->WaitForExit(kGenerous));
    ASSERT_TRUE(error.Wait(kGenerous));
    std::string text = error.Get();
    EXPECT_EQ(text.size(), 4096u * 256u);
    // The last line is 4095 padded to 255 digits: 251 zeros, four digits and a newline.
    EXPECT_TRUE(text.ends_with(std::string(251, '0') + "4095\n"));
    // A second asynchronous call returns the same task instead of starting a new reading, and the
    // blocking read then gives the text already collected.
    EXPECT_EQ(process->ReadStandardErrorToEndAsync(), error) << "one reading per output";
    EXPECT_EQ(process->ReadStandardErrorToEnd(), text);
}

TEST(ProcessTests, StandardInputAndDiscardedStandardError) {
    ProcessStartInfo info = Shell("cat; echo oops >&2");
    info.RedirectStandardInput = true;
    info.DiscardStandardError = true;
    auto process = Process::Start(info);
    std::string text = "line one\nline two";
    process->StandardInput().Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    // Disposing the input closes the child's end of it, which lets cat see end of file and finish.
    process->StandardInput().Dispose();
    EXPECT_EQ(process->ReadStandardOutputToEnd(), text);
    ASSERT_TRUE(process->WaitForExit(kGenerous));
    EXPECT_EQ(process->ExitCode(), 0);
    // Discarded standard error is not redirected, so asking for its stream throws.
    EXPECT_THROW(process->StandardError(), InvalidOperationException);
}

TEST(ProcessTests, WritingToAChildThatClosedItsInputIsAnError) {
    // The child closes its input and exits, so the pipe is left with no reader.
    ProcessStartInfo info = Shell("exec <&-; exit 0");
    info.RedirectStandardInput = true;
    auto process = Process::Start(info);
    ASSERT_TRUE(process->WaitForExit(kGenerous));
    std::vector<uint8_t> data(1 << 16, 'x');
    // A write into a pipe whose reader is gone must fail with IOException.
    EXPECT_THROW(process->StandardInput().Write(data.data(), static_cast<int>(data.size())), IOException);
}

TEST(ProcessTests, WorkingDirectoryAndDescriptorsOfTheChild) {
    TempFolder dir;
    int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // The child checks whether that descriptor number is open in itself; Start must not let the
    // parent's inheritable descriptor reach the child.
    ProcessStartInfo info = Shell("pwd; if [ -e /proc/self/fd/" + std::to_string(leaked) +
                                  " ]; then echo open; else echo closed; fi");
    info.WorkingDirectory = dir.Path();
    std::string output = Output(info);
    close(leaked);
    // The expected folder is the canonical form of the temp folder, followed by the descriptor
    // check's answer.
    EXPECT_EQ(output, fs::canonical(dir.Path()).string() + "\nclosed\n");
}

TEST(ProcessTests, ProgramsThatCannotStartRaiseProcessStartException) {
    TempFolder dir;
    std::ofstream(dir / "not-executable") << "#!/bin/sh\necho hi\n";
    fs::permissions(dir / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir / "garbage") << "\x7f" "ELF this is no program";
    fs::permissions(dir / "garbage", fs::perms::owner_all);

    struct Case {
        std::string fileName;
        std::optional<std::string> workingDirectory;
    };
    // The cases are a missing absolute path, a bare name found nowhere, a file without execute
    // permission, a file with a bad executable header, a folder, and a valid program with a
    // missing working folder. In each case the error message must quote the file name.
    const Case cases[] = {
        {"/nonexistent/quillnote-missing", std::nullopt},
        {"quillnote-no-such-program", std::nullopt},
        {dir / "not-executable", std::nullopt},
        {dir / "garbage", std::nullopt},
        {dir.Path(), std::nullopt},
        {"/bin/sh", dir / "missing-folder"},
    };
    for (const auto& c : cases) {
        ProcessStartInfo info;
        info.FileName = c.fileName;
        info.WorkingDirectory = c.workingDirectory;
        try {
            Process::Start(info);
            ADD_FAILURE() << c.fileName << " started";
        } catch (const ProcessStartException& e) {
            EXPECT_THAT(e.Message(), HasSubstr("'" + c.fileName + "'"));
        }
    }
}

// A bare name is looked up beside our own executable and on PATH, never in the current folder.
TEST(ProcessTests, BareNamesAreNeverTakenFromTheCurrentFolder) {
    // The test writes a probe program into the test executable's own folder, so it needs write
    // access there.
    const std::string programFolder = Path::GetDirectoryName(Environment::ProcessPath());
    if (::access(programFolder.c_str(), W_OK) != 0)
        GTEST_SKIP() << "puts a program beside the test program, and " << programFolder
                     << " (another user's build) is not writable";
    TempFolder current, onPath, prepended;
    std::string name = "quillnote-probe-" + std::to_string(getpid());
    // Planted in the current folder while PATH holds both '.' and an empty entry, which a shell
    // would take as the current folder.
    WriteScript(current / name, "echo planted");
    ScopedCurrentFolder inCurrent(current.Path());
    ScopedVariable path("PATH", onPath.Path() + ":.::/usr/bin:/bin");

    ProcessStartInfo info;
    info.FileName = name;
    info.RedirectStandardOutput = true;
    // Start and ResolveProgram must both ignore the copy in the current folder.
    EXPECT_THROW(Process::Start(info), ProcessStartException) << "only the planted program exists";
    EXPECT_EQ(Process::ResolveProgram(name), "");

    WriteScript(onPath / name, "echo on-path");
    EXPECT_EQ(Output(info), "on-path\n");
    EXPECT_EQ(Process::ResolveProgram(name), onPath / name);

    // A copy beside our own executable takes precedence over the one found on PATH.
    std::string beside = Path::Combine(programFolder, name);
    // Removes the probe from the program folder even if a failed assertion ends the test early.
    struct Remove {
        std::string path;
        ~Remove() { fs::remove(path); }
    } removeBeside{beside};
    WriteScript(beside, "echo beside-executable");
    EXPECT_EQ(Output(info), "beside-executable\n");

    WriteScript(prepended / name, "echo \"prepended $PATH\"");
    // PathPrepend folders are searched first and are also put in front of the child's PATH, as the
    // printed value shows.
    info.PathPrepend = {prepended.Path()};
    EXPECT_EQ(Output(info), "prepended " + prepended.Path() + ":" + onPath.Path() + ":.::/usr/bin:/bin\n");
    EXPECT_EQ(Process::ResolveProgram(name, {prepended.Path()}), prepended / name);
}

TEST(ProcessTests, PathPrependReachesProgramsThatTheChildStarts) {
    TempFolder helpers;
    WriteScript(helpers / "open", "echo \"stand-in open $1\"");
    ProcessStartInfo info = Shell("open \"$1\"", {"/Applications/Quillnote.app"});
    info.PathPrepend = {helpers.Path()};
    EXPECT_EQ(Output(info), "stand-in open /Applications/Quillnote.app\n");
}

TEST(ProcessTests, GetProcessByIdOfAMissingProcess) {
    // 0, -1 and INT_MAX name no usable process and are rejected.
    for (int pid : {0, -1, INT_MAX}) EXPECT_THROW(Process::GetProcessById(pid), ArgumentException) << pid;

    auto child = Process::Start(Shell("exit 0"));
    int pid = child->Id();
    ASSERT_TRUE(child->WaitForExit(kGenerous));
    // The child was reaped; its id names nothing now (reuse this fast is practically impossible).
    EXPECT_THROW(Process::GetProcessById(pid), ArgumentException);
}

TEST(ProcessTests, GetProcessByIdWaitsForAProcessThatIsNotOurChild) {
    // The shell starts a sleep in the background and leaves: the sleep is a grandchild.
    std::string output = Output(Shell("sleep 0.5 </dev/null >/dev/null 2>&1 & echo $!"));
    // The pid printed by the shell belongs to a process that is not our child.
    int pid = std::stoi(output);
    auto process = Process::GetProcessById(pid);
    EXPECT_EQ(process->Id(), pid);
    EXPECT_FALSE(process->HasExited());
    EXPECT_FALSE(process->WaitForExit(TimeSpan::FromMilliseconds(50)));
    // Waiting works for a process that is not our child, but its exit code cannot be collected, so
    // ExitCode still throws after it has exited.
    ASSERT_TRUE(process->WaitForExit(kGenerous));
    EXPECT_TRUE(process->HasExited());
    EXPECT_THROW(process->ExitCode(), InvalidOperationException);
    // Killing it after it has ended does not throw.
    EXPECT_NO_THROW(process->Kill());

    // The test's own process can be attached to and is reported as running.
    auto self = Process::GetProcessById(getpid());
    EXPECT_FALSE(self->HasExited());
}

TEST(ProcessTests, DisposeLeavesTheProcessRunning) {
    TempFolder dir;
    auto process = Process::Start(Shell("sleep 0.5; touch \"$1\"", {dir / "finished"}));
    int pid = process->Id();
    // Dispose releases the Process object, after which its members throw, but the child keeps
    // running its script.
    process->Dispose();
    EXPECT_THROW(process->HasExited(), ObjectDisposedException);

    auto found = Process::GetProcessById(pid);
    // Attaching by id afterwards still finds the child, and the marker file shows it ran to its
    // end.
    ASSERT_TRUE(found->WaitForExit(kGenerous));
    EXPECT_TRUE(fs::exists(dir / "finished"));
}

}  // namespace

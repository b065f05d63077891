/*
 * Runs the built osascript with a PATH whose first folder holds a sudo shell script and an askpass
 * script. The askpass script records the prompt it is shown and prints ASKPASS_ANSWER, and only
 * "secret" makes sudo run the command. Statements are built the way the installer builds them:
 * values become single-quoted shell words, and the command goes inside an AppleScript string
 * passed to Statement. The tests check that awkward values reach the program unchanged and that no
 * embedded command runs, and that exit status and output are passed on. They also check that
 * malformed statements and wrong usage run nothing, and that without root a refused password is
 * told apart from a failing command. Osascript() sets the shared environment, and each test can
 * override one variable with Set or Unset.
 */
#include "tests/platform/tools/TestFiles.h"
#include "tests/platform/tools/ToolProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace Platform::Tools::Tests {
namespace {

using Quillnote::Testing::TempFolder;

const std::string kPrompt = "Quillnote Installer needs your permission to update the application.";
const std::string kCanceled = "osascript: execution error: User canceled. (-128)\n";

// The installer's quoting: a value as one single-quoted shell word, and the command inside
// an AppleScript string.
std::string ShellWord(const std::string& value) {
    // A quote inside the value closes the word, adds an escaped quote and reopens it, so it's
    // becomes 'it'\''s'.
    std::string word = "'";
    for (char c : value) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// Only backslash and double quote are escaped, so say "hi" becomes "say \"hi\"" and other
// characters pass through as they are.
std::string AppleScriptString(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return '"' + escaped + '"';
}

std::string Statement(const std::string& command, const std::string& prompt = kPrompt) {
    return "tell current application to do shell script " + AppleScriptString(command) +
           " with prompt " + AppleScriptString(prompt) + " with administrator privileges";
}

class OsascriptTest : public ::testing::Test {
protected:
    OsascriptTest() {
        // The folder is opened to everyone because the unprivileged runs in the last test must
        // reach it. The sudo script accepts only "-A -p prompt --", and its sed turns %% into %,
        // so a prompt containing "100%" reaches askpass as given only if osascript doubles it.
        temp_.OpenToEveryone();
        // Speaks sudo's -A interface: asks SUDO_ASKPASS with the prompt and runs the command
        // only when the answer is right. It cannot make anyone root; the tests that use it
        // check what osascript asks for and how it reads the outcome.
        WriteFile(temp_ / "bin/sudo",
                  "#!/bin/sh\n"
                  "[ \"$1\" = -A ] && [ \"$2\" = -p ] && [ \"$4\" = -- ] ||"
                  " { echo \"sudo: unexpected arguments: $*\" >&2; exit 2; }\n"
                  "prompt=$(printf '%s' \"$3\" | sed 's/%%/%/g')\n"
                  "shift 4\n"
                  "answer=$(\"$SUDO_ASKPASS\" \"$prompt\") ||"
                  " { echo 'sudo: no password was provided' >&2; exit 1; }\n"
                  "[ \"$answer\" = secret ] || { echo 'sudo: 1 incorrect password attempt' >&2; exit 1; }\n"
                  "exec \"$@\"\n",
                  0755);
        WriteFile(temp_ / "askpass",
                  "#!/bin/sh\nprintf '%s' \"$1\" > \"$ASKPASS_RECORD\"\necho \"$ASKPASS_ANSWER\"\n", 0755);
        std::filesystem::permissions(temp_ / "bin", std::filesystem::perms(0755));
    }

    ToolProcess Osascript(const std::vector<std::string>& args) const {
        ToolProcess process(ToolPath("osascript"), args);
        process.Set("TMPDIR", temp_.Path())
            .Set("PATH", temp_ / "bin:/usr/bin:/bin")
            .Set("SUDO_ASKPASS", temp_ / "askpass")
            .Set("ASKPASS_RECORD", temp_ / "asked")
            .Set("ASKPASS_ANSWER", "secret");
        return process;
    }

    TempFolder temp_;
};

TEST_F(OsascriptTest, CommandReachesTheShellUnescaped) {
    // A recorder in a folder whose name holds a blank, like the installer's own executable.
    const std::string recorder = temp_ / "Quillnote Installer.app/Contents/MacOS/record er";
    const std::string record = temp_ / "record";
    // Both the folder and the file name of the recorder contain a blank. The recorder writes its
    // argument count and then each of the four variables, each followed by "|".
    WriteFile(recorder,
              "#!/bin/sh\nprintf '%s|' \"$#\" \"$INSTALLER_MODE\" \"$TARGET_APP_PATH\" \"$PACKAGE_PATH\""
              " \"$CURRENT_ADMIN_USER\" > '" + record + "'\n",
              0755);
    std::filesystem::permissions(temp_ / "Quillnote Installer.app",
                                 std::filesystem::perms(0755));
    const std::string pwned = temp_ / "PWNED";
    // The list covers quotes, trailing and quote-adjacent backslashes, and four shell constructs
    // that would create PWNED if they were evaluated; "" checks that an empty word still sets an
    // empty variable.
    const std::vector<std::string> values{
        "/Applications/Quillnote.app",
        "/Users/Some One/Applications/Quillnote.app",
        "say \"hello\"",
        "back\\slash and trailing\\",
        "\\\" a backslash before a quote",
        "it's 'quoted'",
        "$(touch " + pwned + ")",
        "`touch " + pwned + "`",
        "; touch " + pwned + " ;",
        "$HOME && touch " + pwned,
        "",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        std::filesystem::remove(record);
        const std::string command = "INSTALLER_MODE='apply' TARGET_APP_PATH=" + ShellWord(value) +
                                    " PACKAGE_PATH=" + ShellWord(value + ".qnpkg") +
                                    " CURRENT_ADMIN_USER=" + ShellWord(value) + " " +
                                    ShellWord(recorder);
        const ToolResult result = Osascript({"-e", Statement(command)}).Run();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // For "it's 'quoted'" the record must read "0|apply|it's 'quoted'|it's 'quoted'.qnpkg|it's
        // 'quoted'|"; the leading 0 shows that the variables did not become arguments.
        EXPECT_EQ(ReadFile(record), "0|apply|" + value + "|" + value + ".qnpkg|" + value + "|");
        EXPECT_FALSE(Exists(pwned));
    }
}

TEST_F(OsascriptTest, CommandsStatusAndOutputArePassedOn) {
    // Exit status 7 and both output streams come back from the command, and a plain failure is not
    // reported as a cancel.
    const ToolResult failed = Osascript({"-e", Statement("echo out; echo err >&2; exit 7")}).Run();
    EXPECT_EQ(failed.exitCode, 7);
    EXPECT_EQ(failed.out, "out\n");
    EXPECT_NE(failed.err.find("err\n"), std::string::npos);
    EXPECT_EQ(failed.err.find("User canceled"), std::string::npos);
    if (::geteuid() == 0) {
        // Already root: no one is asked, and the prompt shows on standard error.
        EXPECT_NE(failed.err.find(kPrompt), std::string::npos);
        EXPECT_EQ(Osascript({"-e", Statement("id -u")}).Run().out, "0\n");
    }
}

TEST_F(OsascriptTest, MalformedStatementsAreRefusedWithoutRunningAnything) {
    const std::string ran = temp_ / "ran";
    const std::string command = AppleScriptString("touch " + ran);
    const std::string prompt = AppleScriptString(kPrompt);
    // In order: no privileges clause, trailing words, a \n escape, an unterminated string, a
    // different tell target, single quotes, and "scripts". Each must fail as a syntax error
    // without touching ran.
    const std::vector<std::string> statements{
        "tell current application to do shell script " + command + " with prompt " + prompt,
        "tell current application to do shell script " + command + " with prompt " + prompt +
            " with administrator privileges and more",
        "tell current application to do shell script \"touch " + ran + "\\n\" with prompt " +
            prompt + " with administrator privileges",
        "tell current application to do shell script \"touch " + ran + " with prompt " + prompt +
            " with administrator privileges",
        "tell application \"Finder\" to do shell script " + command + " with prompt " + prompt +
            " with administrator privileges",
        "tell current application to do shell script 'touch " + ran + "' with prompt " + prompt +
            " with administrator privileges",
        "tell current application to do shell scripts " + command + " with prompt " + prompt +
            " with administrator privileges",
        "",
    };
    for (const std::string& statement : statements) {
        SCOPED_TRACE(statement);
        const ToolResult result = Osascript({"-e", statement}).Run();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("syntax error"), std::string::npos) << result.err;
    }
    const std::string good = Statement("touch " + ran);
    // A statement without -e, two -e statements, and no arguments are each usage errors.
    for (const auto& args : std::vector<std::vector<std::string>>{{good}, {"-e", good, "-e", good}, {}}) {
        const ToolResult result = Osascript(args).Run();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("usage: osascript"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(Exists(ran));
}

TEST_F(OsascriptTest, WithoutRootItAsksThroughSudoAndTellsARefusalFromAFailure) {
    // Run as root, the tool is started as nobody; if nobody cannot write the temporary folder or
    // run the tool, the test is skipped instead of failing for the wrong reason.
    if (::geteuid() == 0) {
        // As root the tool runs as "nobody", who must reach the build and this folder.
        const ToolResult probe =
            ToolProcess("/bin/sh", {"-c", "test -w \"$0\" && test -x \"$1\"", temp_.Path(),
                                    ToolPath("osascript")})
                .Unprivileged()
                .Run();
        if (probe.exitCode != 0) {
            GTEST_SKIP() << "user nobody cannot reach " << temp_.Path() << " or "
                         << ToolPath("osascript");
        }
    }
    const std::string ran = temp_ / "ran";
    struct Case {
        std::string name;
        std::string answer;
        std::string command;
        int exitCode;
        bool canceled;
        std::string out;
    };
    // The last two cases both exit 1, so only the kCanceled text and whether ran exists tell a
    // refused password from a command that failed.
    const std::vector<Case> cases{
        {"accepted", "secret", "touch " + ran + "; echo done; exit 5", 5, false, "done\n"},
        {"accepted, command fails like a refusal would", "secret", "touch " + ran + "; exit 1", 1, false, ""},
        {"refused", "wrong", "touch " + ran + "; echo done", 1, true, ""},
    };
    // sudo expands %-sequences in its prompt; the user must see the text as given.
    const std::string prompt = kPrompt + " (100% sure)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ran);
        const ToolResult result = Osascript({"-e", Statement(c.command, prompt)})
                                      .Set("ASKPASS_ANSWER", c.answer)
                                      .Unprivileged()
                                      .Run();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(ReadFile(temp_ / "asked"), prompt);
        EXPECT_EQ(Exists(ran), !c.canceled);
        EXPECT_EQ(result.err.find(kCanceled) != std::string::npos, c.canceled) << result.err;
    }
    // Nothing to ask with: no askpass program and neither sudo nor pkexec on the path.
    const ToolResult nobodyToAsk = Osascript({"-e", Statement("touch " + ran)})
                                       .Unset("SUDO_ASKPASS")
                                       .Set("PATH", temp_ / "nothing-here")
                                       .Unprivileged()
                                       .Run();
    // With no askpass program and no sudo or pkexec to find, the result reads exactly like a
    // user's refusal: exit 1 and the cancel line alone.
    EXPECT_EQ(nobodyToAsk.exitCode, 1);
    EXPECT_EQ(nobodyToAsk.err, kCanceled);
    // The privileged side tells osascript that it ran through its output, not a file in TMPDIR.
    for (const auto& entry : std::filesystem::directory_iterator(temp_.Path())) {
        // Any file left in TMPDIR starting with "osascript." would mean the outcome was passed
        // through a file.
        EXPECT_FALSE(entry.path().filename().string().starts_with("osascript.")) << entry.path();
    }
}

} // namespace
} // namespace Platform::Tools::Tests

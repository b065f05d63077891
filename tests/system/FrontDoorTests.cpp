// The installer started by hand with settings it refuses or cannot use: one line for each on
// standard error, naming the setting, and otherwise the run it would have made anyway (the same
// exit status, nothing replaced or left behind).
#include "tests/system/SystemTest.h"

#include <gmock/gmock.h>

namespace Quillnote::Testing {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

struct FrontDoorCase {
    const char* name;
    // Shell assignments for the installer's environment; $HOME expands, and the script runs in it.
    const char* settings;
    int exitStatus;
    // The lines on standard error; $HOME stands for the home folder.
    std::vector<std::string> lines;
    // False when the run may send no report at all.
    bool reported = true;
};

void PrintTo(const FrontDoorCase& scenario, std::ostream* out) { *out << scenario.name; }

// The installer's standard error goes to STATE/installer.err. A failed install keeps its window
// open: once it shows the failure it is quit as the menu would (SIGINT, which a background job
// keeps with job control on). Whatever runs after 20 s is killed.
const char* const RunByHand = R"(
set -m
export QUILLNOTE_SAMPLE_LOG="$SANDBOX_STATE/sample.log"
export QUILLNOTE_APPKIT_BACKEND=headless
OUT="$SANDBOX_STATE/installer.out"
cd "$HOME"
( eval "$SETTINGS"' exec "$INSTALLER"' ) >"$OUT" 2>"$SANDBOX_STATE/installer.err" &
pid=$!
deadline=$((SECONDS + 20)) quit=false
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  if ! $quit && grep -qxF "Install failed. Please get in touch if this persists." "$OUT"; then
    kill -INT "$pid"
    quit=true
  fi
  sleep 0.1
done
kill -KILL "$pid" 2>/dev/null
wait "$pid"
)";

class FrontDoorTest : public SystemTest, public ::testing::WithParamInterface<FrontDoorCase> {};

TEST_P(FrontDoorTest, SaysWhatIsWrongWithEachSettingAndChangesNothing) {
    const FrontDoorCase& scenario = GetParam();
    InstallSample("2.0.0");
    fs::create_directories(Home() / "Documents");
    WriteFile(Home() / "Documents" / "letter.txt", "Dear Ann,\n");
    fs::copy_file(SamplePackage("2.1.0"), Home() / "Update.qnpkg");
    const auto home = Tree(Home());
    const auto applications = Tree(Applications());

    Run run = RunScript(std::string("SETTINGS=") + "'" + scenario.settings + "'\n" + RunByHand, {"--linger", "10"});
    if (IsSkipped()) return;

    EXPECT_EQ(run.exitCode, scenario.exitStatus) << run.output << ReadFile(state_ / "installer.out");
    std::vector<std::string> expected;
    for (std::string line : scenario.lines) {
        for (size_t at; (at = line.find("$HOME")) != std::string::npos;) line.replace(at, 5, Home().string());
        expected.push_back("Quillnote Installer: " + line);
    }
    // The relaunch script that a failed update leaves writes there too, on its own.
    std::vector<std::string> said;
    for (const auto& line : Lines(state_ / "installer.err")) {
        if (line.starts_with("Quillnote Installer: ")) said.push_back(line);
    }
    EXPECT_THAT(said, ElementsAreArray(expected)) << ReadFile(state_ / "installer.err");
    EXPECT_EQ(Tree(Applications()), applications);
    EXPECT_EQ(Tree(Home()), home);
    EXPECT_EQ(Reports().Envelopes().empty(), !scenario.reported) << Reports().Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontDoorTest,
    ::testing::Values(
        FrontDoorCase{"ApplyWithoutSettings", "INSTALLER_MODE=apply", 1,
                      {"TARGET_APP_PATH is not set: apply mode replaces the bundle it names.",
                       "PACKAGE_PATH is not set: apply mode installs the package it names."}},
        FrontDoorCase{"ApplyOutsideTheApplicationsFolder",
                      "INSTALLER_MODE=apply TARGET_APP_PATH=\"$HOME/Documents\" PACKAGE_PATH=\"$HOME/Update.qnpkg\"", 1,
                      {"TARGET_APP_PATH '$HOME/Documents' is refused: it does not lie in /Applications."}},
        FrontDoorCase{"ApplyWithoutPackageForAnUnknownUser",
                      "INSTALLER_MODE=apply TARGET_APP_PATH=/Applications/Quillnote.app "
                      "PACKAGE_PATH=\"$HOME/Missing.qnpkg\" CURRENT_ADMIN_USER=no-such-user",
                      1,
                      {"PACKAGE_PATH '$HOME/Missing.qnpkg' names no file.",
                       "CURRENT_ADMIN_USER 'no-such-user' names no user of this system: the new bundle cannot be "
                       "given to them."}},
        // Reporting is off: the built-in DSN does not stand in for the one that was given.
        FrontDoorCase{"ApplyWithAnUnusableDsn",
                      "INSTALLER_MODE=apply TARGET_APP_PATH=/Applications/Quillnote.app "
                      "PACKAGE_PATH=\"$HOME/Missing.qnpkg\" QUILLNOTE_SENTRY_DSN=https://o1000001.ingest.sentry.io/1",
                      1,
                      {"PACKAGE_PATH '$HOME/Missing.qnpkg' names no file.",
                       "QUILLNOTE_SENTRY_DSN 'https://o1000001.ingest.sentry.io/1' is not a DSN "
                       "(https://KEY@HOST/PROJECT): no error report is sent."},
                      false},
        FrontDoorCase{"UpdateOutsideTheApplicationsFolderWithoutPackage",
                      "INSTALLER_MODE=update APP_PATH=\"$HOME/Documents\" APP_PID=soon", 0,
                      {"APP_PATH '$HOME/Documents' is refused: it does not lie in /Applications, so the update goes "
                       "to /Applications/Quillnote.app.",
                       "APP_PID 'soon' is not a process id: the update does not wait for the application to quit.",
                       "There is no update package at $HOME/.local/share/Quillnote/Update.qnpkg: update mode "
                       "installs the package that the application leaves there."}},
        FrontDoorCase{"UpdateWithARelativeHome", "INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app HOME=.", 0,
                      {"HOME '.' is not an absolute path: the installer keeps its package in ~/.local/share."}},
        FrontDoorCase{"UpdateWithAHomeWithoutDataFolder",
                      "INSTALLER_MODE=update APP_PATH=/Applications/Quillnote.app HOME=\"$HOME/Documents\"", 0,
                      {"HOME '$HOME/Documents' holds no folder .local/share that can be read: the installer keeps its "
                       "package there."}},
        FrontDoorCase{"InstallWithARelativeHome", "HOME=.", 0,
                      {"HOME '.' is not an absolute path: the installer keeps its package in ~/.local/share."}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quillnote::Testing

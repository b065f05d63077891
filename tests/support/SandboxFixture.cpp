/*
 * Gives each test a fresh state folder and runs bash scripts inside the sandbox program with it,
 * collecting the exit code and the combined output. SetUpTestSuite probes the sandbox once per
 * binary, and an exit code of 77 stores its output as the reason every later SetUp skips with.
 * SetUp must run before InSandbox and the file helpers, since they all build on state_.
 */
#include "tests/support/SandboxFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace Quillnote::Testing {
namespace fs = std::filesystem;

// Wraps text in single quotes and turns each quote into '\'' (close, escaped quote, reopen): it's
// becomes 'it'\''s'.
std::string SandboxFixture::Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void SandboxFixture::SetUpTestSuite() {
    // One probe per binary: every test of a machine without namespaces skips the same way.
    static bool probed = false;
    if (probed) return;
    probed = true;
    TempFolder dir;
    std::string command = std::string(QUILLNOTE_SANDBOX) + " --state " + dir / "state" + " --fake-internet " +
                          QUILLNOTE_FAKE_INTERNET + " -- true > " + dir / "out" + " 2>&1";
    int status = std::system(command.c_str());
    // Exit 77 is read as the machine lacking namespaces; any other result leaves unavailable_
    // empty and the tests run.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) unavailable_ = ReadFile(dir / "out");
}

void SandboxFixture::SetUp() {
    if (!unavailable_.empty()) GTEST_SKIP() << unavailable_;
    folder_ = std::make_unique<TempFolder>();
    // Searchable by the unprivileged test user of --as-user runs.
    folder_->LetEveryoneRead();
    state_ = folder_->Path();
    files_ = state_ / "files";
    fs::create_directories(files_);
}

void SandboxFixture::TearDown() { folder_.reset(); }

SandboxFixture::Run SandboxFixture::InSandbox(const std::string& script, const std::vector<std::string>& options) {
    auto scriptPath = state_ / "test-script.sh";
    // set -u makes a script using an unset variable fail instead of expanding it to nothing.
    WriteFile(scriptPath, "set -u\n" + script);
    fs::permissions(scriptPath, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

    std::string command = Quote(QUILLNOTE_SANDBOX) + " --state " + Quote(state_.string()) + " --fake-internet " +
                          Quote(QUILLNOTE_FAKE_INTERNET);
    for (const auto& option : options) command += " " + Quote(option);
    command += " -- bash " + Quote(scriptPath.string()) + " > " + Quote((state_ / "test-output").string()) +
               " 2>&1 < /dev/null";
    int status = std::system(command.c_str());
    Run run;
    // A script killed by a signal reports 128 plus the signal's number, as a shell does: SIGKILL
    // gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = ReadFile(state_ / "test-output");
    return run;
}

void SandboxFixture::WriteConfig(const nlohmann::json& config) const {
    // Renamed into place: the server reads the file at any moment.
    WriteFile(state_ / "config.json.new", config.dump(2));
    fs::rename(state_ / "config.json.new", state_ / "config.json");
}

// Creates missing parent folders and replaces any earlier content.
void SandboxFixture::WriteFile(const fs::path& path, const std::string& content) const {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string SandboxFixture::ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line of requests.log is one JSON document; a line that is not valid JSON makes parse throw
// and fails the test.
std::vector<nlohmann::json> SandboxFixture::RequestLog() const {
    std::vector<nlohmann::json> lines;
    std::istringstream log(ReadFile(state_ / "requests.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

} // namespace Quillnote::Testing

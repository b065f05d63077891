/*
 * Sets up each system test's state folder under the build tree and supplies the helpers the
 * update-mode tests use: running a shell script in the sandbox behind a fixed preamble, placing
 * and packing sample bundles, and reading back what a run left (logs, trees, modes, reports).
 * SetUp must run first, because it moves state_ from the base fixture's temporary folder to a
 * per-test folder, and every path helper (Applications, Home, PackageFile, StagedBundle) derives
 * from state_. Folders are rendered as sorted text lines so that tests compare them with plain
 * equality. The Expect helpers check reports against this build's fixed DSN, release and
 * environment.
 */
#include "tests/system/SystemTest.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace Quillnote::Testing {
namespace fs = std::filesystem;

namespace {

// Mode 755: the owner may do anything, while group and others may list and enter but not write.
constexpr fs::perms Searchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

// Wraps TEXT in single quotes for the shell, and each embedded quote becomes '\'' (close, escaped
// quote, reopen); for example it's gives 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A folder name from the test's full name ("Suite/Case.Name/0" has slashes).
std::string StateName() {
    // Only valid while a test runs, which is why SetUp is its caller.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // For example "Cases/UpdateModeTargetTest" and "Replaces…/DotsLeadingOut" become
    // "Cases_UpdateModeTargetTest.Replaces…_DotsLeadingOut", a single folder name.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

} // namespace

void SystemTest::SetUp() {
    SandboxFixture::SetUp();
    // A skipped or fatally failed base setup leaves state_ where the base put it and prepares
    // nothing more.
    if (IsSkipped() || HasFatalFailure()) return;
    // The base made a temporary folder; these runs keep theirs in the build tree instead.
    fs::remove_all(state_);
    const fs::path root = QUILLNOTE_SYSTEM_STATE_ROOT;
    fs::create_directories(root);
    // Set on every run, since create_directories applies the process umask and the root may
    // already exist.
    fs::permissions(root, Searchable);
    state_ = root / StateName();
    // Clears what the previous run of this same test kept, since TearDown deletes nothing.
    fs::remove_all(state_);
    fs::create_directories(state_);
    // The unprivileged test user of --as-user runs must reach it.
    fs::permissions(state_, Searchable);
    files_ = state_ / "files";
    fs::create_directories(files_);
    // The home as the sandbox lays it out, so that what a test sees before a run is what it had.
    fs::create_directories(Home() / ".local" / "share");
}

void SystemTest::TearDown() {
    // The state folder stays for inspection; the next run of the same test replaces it.
}

SandboxFixture::Run SystemTest::RunScript(const std::string& script, const std::vector<std::string>& options) {
    const std::string bundle = QUILLNOTE_INSTALLER_BUNDLE;
    // Clears the installer's settings so the outer environment cannot leak into a run, and bounds
    // the sample application to 30 seconds. Tests that need other values assign them in their own
    // script, which follows this text.
    std::string preamble =
        "unset INSTALLER_MODE APP_PATH APP_PID TARGET_APP_PATH PACKAGE_PATH CURRENT_ADMIN_USER\n"
        "unset QUILLNOTE_SENTRY_DSN QUILLNOTE_HELPERS_DIR QUILLNOTE_SAMPLE_LOG QUILLNOTE_SAMPLE_QUIT\n"
        "export QUILLNOTE_SAMPLE_EXIT_AT_ONCE=1 QUILLNOTE_SAMPLE_MAX_SECONDS=30\n"
        "INSTALLER_BUNDLE=" + ShellQuoted(bundle) + "\n"
        "INSTALLER=\"$INSTALLER_BUNDLE/Contents/MacOS/Quillnote Installer\"\n"
        "SAMPLES=" + ShellQuoted(QUILLNOTE_SAMPLE_DIR) + "\n"
        "PACKAGE_FOLDER=\"$HOME/.local/share/Quillnote\"\n"
        "STAGING=\"$TMPDIR/Quillnote.noindex\"\n"
        "STAGED_INSTALLER=\"$STAGING/Quillnote Installer.app/Contents/MacOS/Quillnote Installer\"\n"
        "place_package() { mkdir -p \"$PACKAGE_FOLDER\" && "
        "cp \"$SAMPLES/$1/Quillnote.Html.Mac.qnpkg\" \"$PACKAGE_FOLDER/Update.qnpkg\"; }\n"
        "stage_installer() { mkdir -p \"$STAGING\" && cp -R \"$INSTALLER_BUNDLE\" \"$STAGING/\"; }\n";
    // The preamble comes first, so anything the script sets overrides it.
    Run run = InSandbox(preamble + script, options);
    if (run.exitCode == 77) {
        // GTEST_SKIP returns from here only; the caller sees IsSkipped().
        [&] { GTEST_SKIP() << run.output; }();
    }
    return run;
}

void SystemTest::InstallSample(const std::string& version, const std::string& name) const {
    CopySample(version, Applications() / name);
}

fs::path SystemTest::SampleBundle(const std::string& version) {
    return fs::path(QUILLNOTE_SAMPLE_DIR) / version / "Quillnote.app";
}

void SystemTest::CopySample(const std::string& version, const fs::path& destination) {
    fs::create_directories(destination.parent_path());
    // copy_symlinks keeps Frameworks/Current as a link rather than a copy of A, as
    // StandardSampleModes expects.
    fs::copy(SampleBundle(version), destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

fs::path SystemTest::PackageFile() const {
    return PackageFolder() / "Update.qnpkg";
}

// The host-side counterpart of the preamble's STAGING path, with the sandbox's TMPDIR at
// state_/tmp.
fs::path SystemTest::StagedBundle() const { return state_ / "tmp" / "Quillnote.noindex" / "Quillnote Installer.app"; }

fs::path SystemTest::SamplePackage(const std::string& version) {
    return fs::path(QUILLNOTE_SAMPLE_DIR) / version / "Quillnote.Html.Mac.qnpkg";
}

void SystemTest::PackChangedSample(const fs::path& package, void (*edit)(const fs::path& bundle)) {
    // For example "changed.qnpkg" gets "changed.qnpkg.source/Quillnote.app"; the folder is cleared
    // before and after so leftovers never reach the package. EDIT runs after the copy, so the
    // sample's _CodeSignature no longer matches.
    const fs::path bundle = package.string() + ".source/Quillnote.app";
    fs::remove_all(bundle.parent_path());
    CopySample("2.1.0", bundle);
    edit(bundle);
    Pack(bundle, package);
    fs::remove_all(bundle.parent_path());
}

void SystemTest::Unsign(const fs::path& bundle) { fs::remove_all(bundle / "Contents" / "_CodeSignature"); }

// Other code in place of the signed executable, as an attacker would put it.
void SystemTest::ReplaceExecutable(const fs::path& bundle) {
    const fs::path executable = bundle / "Contents" / "MacOS" / "Quillnote";
    // Truncating overwrites the binary; the script leaves $HOME/replaced, which tests check to
    // prove the changed code never ran.
    std::ofstream(executable, std::ios::trunc) << "#!/bin/sh\necho replaced > \"$HOME/replaced\"\n";
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
}

// A package shorter than 3000 bytes would instead be padded with zero bytes.
void SystemTest::Truncate(const fs::path& package) { fs::resize_file(package, 3000); }

std::string SystemTest::BundleVersion(const fs::path& bundle) {
    const std::string plist = ReadFile(bundle / "Contents" / "Info.plist");
    // The key and its string may be separated by whitespace; for example
    // "<key>CFBundleShortVersionString</key>\n\t<string>2.1.0</string>" yields "2.1.0". A plist
    // without the key yields an empty string.
    static const std::regex version(R"(<key>CFBundleShortVersionString</key>\s*<string>([^<]*)</string>)");
    std::smatch match;
    return std::regex_search(plist, match, version) ? match[1].str() : std::string();
}

std::vector<std::string> SystemTest::Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(file));
    // getline drops each newline, and a last line without one still counts; an empty file gives no
    // lines.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> SystemTest::StartedVersions() const {
    std::vector<std::string> versions;
    static const std::regex started(R"(started [0-9]+ (\S+))");
    std::smatch match;
    for (const auto& line : Lines(Home() / "quillnote-sample.log")) {
        // regex_match needs the whole line to fit, so "started 1234 2.1.0" yields "2.1.0" while a
        // line with trailing text is skipped.
        if (std::regex_match(line, match, started)) versions.push_back(match[1].str());
    }
    return versions;
}

std::vector<std::string> SystemTest::Siblings() const {
    // The set sorts and drops duplicates; the iterator throws when Applications does not exist.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Applications())) {
        if (entry.path().filename() != InstalledApp) names.insert(entry.path().filename().string());
    }
    return {names.begin(), names.end()};
}

void SystemTest::Pack(const fs::path& folder, const fs::path& package, bool keepParent) {
    const std::string ditto = std::string(QUILLNOTE_INSTALLER_BUNDLE) + "/Contents/Helpers/ditto";
    // An earlier package at the same path is removed first, so the archive holds only this folder.
    fs::remove(package);
    const std::string command = ShellQuoted(ditto) + " -c -k " + (keepParent ? "--keepParent " : "") +
                                ShellQuoted(folder.string()) + " " + ShellQuoted(package.string());
    // ASSERT returns only from Pack, so a caller sees a failed pack through HasFatalFailure.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::string> SystemTest::Tree(const fs::path& folder) {
    std::vector<std::string> lines;
    std::error_code error;
    // The error_code overloads make a missing folder give an empty list, and an error midway ends
    // the walk with the lines gathered so far. Links to folders are listed, not followed.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string line = fs::relative(entry->path(), folder).string();
        if (entry->is_symlink()) {
            line += " -> " + fs::read_symlink(entry->path()).string();
        } else if (entry->is_regular_file()) {
            // std::hash is only comparable within one process, which is enough for comparing two
            // trees in one test.
            line += " " + std::to_string(std::hash<std::string>{}(ReadFile(entry->path())));
        } else if (entry->is_directory()) {
            line += "/";
        }
        lines.push_back(line);
    }
    // Sorting makes the result independent of directory iteration order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> SystemTest::Modes(const fs::path& folder) {
    std::vector<std::string> lines;
    auto line = [](const std::string& name, const fs::path& path) {
        // symlink_status describes a link itself rather than its target.
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) return name + " -> " + fs::read_symlink(path).string();
        std::ostringstream mode;
        // Only permission bits are printed, in octal; for example owner_all plus read and execute
        // for the others prints "755".
        mode << std::oct << static_cast<unsigned>(status.permissions());
        return name + " " + mode.str();
    };
    std::error_code error;
    // A folder that is itself a link also counts as missing.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return lines;
    lines.push_back(line(".", folder));
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        lines.push_back(line(entry->path().lexically_relative(folder).string(), entry->path()));
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> SystemTest::StandardSampleModes() {
    return {". 755",
            "Contents 755",
            "Contents/Frameworks 755",
            "Contents/Frameworks/A 755",
            "Contents/Frameworks/A/QuillnoteKit.txt 644",
            "Contents/Frameworks/Current -> A",
            "Contents/Info.plist 644",
            "Contents/MacOS 755",
            "Contents/MacOS/Quillnote 755",
            "Contents/Resources 755",
            "Contents/Resources/Quillnote.txt 644",
            "Contents/_CodeSignature 755",
            "Contents/_CodeSignature/CodeResources 644",
            "Contents/_CodeSignature/CodeSignature 644"};
}

void SystemTest::ExpectDeliveredToBuiltInDsn(const ReceivedReports& reports) const {
    const std::string dsn = "https://5f0c3a1e9b7d42c68e1a0f4b2d9c7e31@o1000001.ingest.sentry.io/4507000000000001";
    // The download hosts and the diagnostics' control page are the installer's other peers;
    // every other request is a report.
    std::vector<nlohmann::json> requests;
    for (auto& request : RequestLog()) {
        const std::string host = request.value("host", "");
        if (host != "download.quillnote.com" && host != "quillnote.azureedge.net" && host != "captive.apple.com")
            requests.push_back(std::move(request));
    }
    // Without this, an empty list would pass the loop below vacuously.
    EXPECT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.value("host", ""), "o1000001.ingest.sentry.io") << request.dump();
        EXPECT_EQ(request.value("scheme", ""), "https") << request.dump();
        EXPECT_EQ(request.value("method", ""), "POST") << request.dump();
        EXPECT_EQ(request.value("target", ""), "/api/4507000000000001/envelope/") << request.dump();
    }
    for (const auto& envelope : reports.Envelopes()) {
        EXPECT_EQ(envelope.header.value("dsn", ""), dsn) << envelope.name;
        EXPECT_NE(envelope.auth.find("sentry_key=5f0c3a1e9b7d42c68e1a0f4b2d9c7e31"), std::string::npos)
            << envelope.name << ": " << envelope.auth;
    }
}

void SystemTest::ExpectBuildStamp(const nlohmann::json& event) {
    EXPECT_EQ(event.value("release", ""), QUILLNOTE_EXPECTED_RELEASE);
    EXPECT_EQ(event.value("environment", ""), QUILLNOTE_EXPECTED_ENVIRONMENT);
}

void SystemTest::ExpectOneSession(const ReceivedReports& reports, const std::string& endStatus, int errors) {
    const auto sessions = reports.Sessions();
    // The start and end updates are both needed; any updates in between only have to share the
    // session id.
    ASSERT_GE(sessions.size(), 2u) << reports.Describe();
    const auto& first = sessions.front();
    const auto& last = sessions.back();
    EXPECT_TRUE(first.value("init", false));
    EXPECT_EQ(first.value("status", ""), "ok");
    // The "?" default makes a first session without an id fail for every session.
    for (const auto& session : sessions) EXPECT_EQ(session.value("sid", ""), first.value("sid", "?"));
    ExpectBuildStamp(first["attrs"]);
    EXPECT_EQ(last.value("status", ""), endStatus) << reports.Describe();
    // The -1 default makes a missing count fail, even when ERRORS is 0.
    EXPECT_EQ(last.value("errors", -1), errors);
    // The true default makes a missing init flag fail.
    EXPECT_FALSE(last.value("init", true));
}

} // namespace Quillnote::Testing

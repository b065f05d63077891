/*
 * Implements the shared installer test fixtures: a report client whose global scope the tests read
 * back, and builders for bundles and packages on disk. ClearBreadcrumbs replaces the one
 * file-level client. RecordedBreadcrumbs, RecordedMessages and RecordedContext then read what the
 * code under test added to its scope, so a test calls ClearBreadcrumbs before the code it checks.
 * MakePackage builds on MakeBundle, and BundleVersion reads back the version file that MakeBundle
 * writes.
 */
#include "InstallerTestSupport.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Process.h"
#include "platform/sentry/SentrySdk.h"
#include "tests/support/SigningIdentities.h"

namespace Quillnote::Html::Mac::Installer::Testing {

using namespace Platform::Sentry;

namespace {

// Closes its client at exit.
SentryHandle client;

}  // namespace

void ClearBreadcrumbs() {
    // A fresh client starts with an empty scope. Its DSN points at a closed local port; nothing
    // is captured, so nothing is ever sent.
    SentryOptions options;
    options.Dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
    // Global mode keeps one scope for the whole process, so breadcrumbs added on any thread show
    // up here.
    options.IsGlobalModeEnabled = true;
    // A high cap keeps the early breadcrumbs of a long flow from being dropped.
    options.MaxBreadcrumbs = 1000;
    options.ShutdownTimeout = std::chrono::milliseconds(100);
    // Assigning over the file-level handle is what gives each test a fresh client.
    client = SentrySdk::Init(std::move(options));
}

std::vector<Breadcrumb> RecordedBreadcrumbs() {
    std::vector<Breadcrumb> breadcrumbs;
    SentrySdk::ConfigureScope(
        [&](Scope& scope) { breadcrumbs.assign(scope.Breadcrumbs().begin(), scope.Breadcrumbs().end()); });
    return breadcrumbs;
}

std::vector<std::string> RecordedMessages() {
    std::vector<std::string> messages;
    for (const auto& breadcrumb : RecordedBreadcrumbs()) messages.push_back(breadcrumb.Message);
    return messages;
}

ContextEntries RecordedContext(const std::string& name) {
    ContextEntries entries;
    // If several contexts share the name, the last one read wins; when none matches, the result
    // stays empty.
    SentrySdk::ConfigureScope([&](Scope& scope) {
        for (const auto& [contextName, values] : scope.Contexts())
            if (contextName == name) entries = values;
    });
    return entries;
}

}  // namespace Quillnote::Html::Mac::Installer::Testing

namespace Quillnote::Html::Mac::Installer::Testing {

using namespace Platform::Runtime;

void MakeBundle(const std::string& folder, const std::string& version) {
    Files::CreateDirectory(folder + "/Contents/MacOS");
    Files::CreateDirectory(folder + "/Contents/Resources");
    // The version file is what BundleVersion reads to tell bundles apart.
    Files::WriteAllText(folder + "/Contents/version", version);
    Files::WriteAllText(folder + "/Contents/Info.plist",
                        "<plist><dict><key>CFBundleExecutable</key><string>Quillnote</string></dict></plist>\n");
    WriteScript(folder + "/Contents/MacOS/Quillnote", "exit 0");
}

void MakePackage(const std::string& path, const std::string& version, PackageOptions options) {
    // The bundle is built beside the package and deleted only after ditto succeeds.
    std::string source = path + ".source";
    MakeBundle(source, version);
    if (options.sign) {
        Quillnote::Testing::SignBundle(source, Quillnote::Testing::SigningIdentity::Test,
                                       Constants::ProductBundleIdentifier);
    }
    ProcessStartInfo startInfo;
    startInfo.FileName = StandInTool("ditto");
    startInfo.Arguments = {"-c", "-k", source, path};
    // Inserted at index 2, the options read -c -k --keepParent, followed by the source and the
    // package path.
    if (options.keepParent) startInfo.Arguments.insert(startInfo.Arguments.begin() + 2, "--keepParent");
    auto process = Process::Start(startInfo);
    // A run still going after 30 seconds and a non-zero exit both count as failure.
    if (!process->WaitForExit(TimeSpan::FromSeconds(30)) || process->ExitCode() != 0)
        throw Exception("Cannot make the package " + path);
    Files::DeleteDirectory(source);
}

bool ProcessEnded(int pid, TimeSpan within) {
    try {
        // A live process is waited on for up to the given time; a pid with no process behind it
        // counts as ended at once.
        return Process::GetProcessById(pid)->WaitForExit(within);
    } catch (const ArgumentException&) {
        return true;  // no such process any more
    }
}

std::string BundleVersion(const std::string& folder) {
    std::string file = folder + "/Contents/version";
    return Files::FileExists(file) ? Files::ReadAllText(file) : std::string();
}

}  // namespace Quillnote::Html::Mac::Installer::Testing

/*
 * Checks where the platform tools' lookup finds helper programs when the running executable sits
 * inside an application bundle. Probe copies the built probe program to a chosen path, runs it
 * with four tool names and an environment, and returns its standard output. That output is the
 * chosen helpers folder on the first line, then one resolved path per argument. The two tests
 * differ only in whether the bundle holds a Contents/Helpers folder while QUILLNOTE_HELPERS_DIR
 * names another folder.
 */
#include "InstallerTestSupport.h"
#include "platform/tools/PlatformTools.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace Quillnote::Html::Mac::Installer {
namespace {

using namespace Platform::Runtime;
using Testing::TempFolder;
using Testing::WriteScript;

// Runs a copy of the probe from the given place and returns what it printed.
std::string Probe(const std::string& executable, const std::map<std::string, std::string>& environment) {
    // This also creates the bundle's Contents/MacOS folder; in the second test that is all the
    // bundle has, so it has no Helpers folder.
    Files::CreateDirectory(Path::GetDirectoryName(executable));
    std::filesystem::copy_file(QUILLNOTE_PLATFORM_TOOLS_PROBE, executable);
    ProcessStartInfo startInfo;
    startInfo.FileName = executable;
    startInfo.Arguments = {"/usr/bin/ditto", "/usr/bin/osascript", "open", "/bin/sh"};
    startInfo.Environment = environment;
    startInfo.RedirectStandardOutput = true;
    auto process = Process::Start(startInfo);
    std::string output = process->ReadStandardOutputToEnd();
    process->WaitForExit(TimeSpan::FromSeconds(10));
    return output;
}

TEST(PlatformToolsInABundle, FindsTheStandInsInTheBundlesHelpersFolderFirst) {
    TempFolder temp;
    std::string bundle = temp / "Quillnote Installer.app";
    std::string helpers = bundle + "/Contents/Helpers";
    for (const char* name : {"ditto", "osascript", "open", "sh"}) WriteScript(helpers + "/" + name, "exit 0");
    TempFolder other;
    WriteScript(other / "ditto", "exit 0");

    std::string output =
        Probe(bundle + "/Contents/MacOS/Quillnote Installer", {{"QUILLNOTE_HELPERS_DIR", other.Path()}});

    // /bin/sh comes back unchanged although Helpers holds an sh.
    EXPECT_EQ(output, helpers + "\n" + helpers + "/ditto\n" + helpers + "/osascript\n" + helpers + "/open\n/bin/sh\n");
}

TEST(PlatformToolsInABundle, ABundleWithoutHelpersFallsBackToTheOverrideFolder) {
    TempFolder temp;
    TempFolder other;
    WriteScript(other / "ditto", "exit 0");

    std::string output = Probe(temp / "Quillnote Installer.app/Contents/MacOS/Quillnote Installer",
                               {{"QUILLNOTE_HELPERS_DIR", other.Path()}});

    // Tools missing from the override folder come back exactly as passed, so open stays a bare
    // name.
    EXPECT_EQ(output, other.Path() + "\n" + other.Path() + "/ditto\n/usr/bin/osascript\nopen\n/bin/sh\n");
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer

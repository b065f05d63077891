/*
 * Runs the proxy probe program as a child process with a sealed environment and checks the text it
 * prints for each source of proxy settings. Each SystemCase chooses a schema folder, an optional
 * keyfile of desktop settings, extra environment variables and the expected output. The test
 * builds private config and data folders in a TempFolder and points GSettings at them through the
 * keyfile backend. It then blanks the proxy variables, applies the case's own, and reads stdout
 * before waiting for the child to exit.
 */
#include "platform/runtime/Process.h"
#include "platform/runtime/TimeSpan.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using Platform::Runtime::Process;
using Platform::Runtime::ProcessStartInfo;
using Quillnote::Testing::TempFolder;

namespace {

// None points GSettings at an empty folder. Desktop and Broken use schema folders named by build
// macros.
enum class Schemas { None, Desktop, Broken };

struct SystemCase {
    std::string Name;
    Schemas Installed;
    std::string Keyfile;  // the desktop's settings as GSettings' keyfile backend stores them
    std::map<std::string, std::string> Environment;
    std::string Expected;
};

void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.Name; }

// The output when no source enables anything: every protocol is off and no ExceptionsList line
// appears.
const std::string kNothing = "HTTPEnable=0\nHTTPSEnable=0\nProxyAutoConfigEnable=0\n";

class SystemProxySettings : public testing::TestWithParam<SystemCase> {};

// The probe runs with nothing of the machine's: schemas only from the folder given (or none),
// settings from a keyfile in a private folder, no proxy variables unless the case sets them.
TEST_P(SystemProxySettings, ComeFromTheEnvironmentOrTheDesktop) {
    const SystemCase& c = GetParam();
    TempFolder folder;
    // The keyfile backend reads XDG_CONFIG_HOME/glib-2.0/settings/keyfile. An empty Keyfile leaves
    // that file absent, so the schema defaults apply.
    std::filesystem::create_directories(folder / "config/glib-2.0/settings");
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / "no-schemas");
    if (!c.Keyfile.empty()) std::ofstream(folder / "config/glib-2.0/settings/keyfile") << c.Keyfile;

    ProcessStartInfo start;
    start.FileName = PROXY_PROBE;
    start.RedirectStandardOutput = true;
    // Chooses the schema folder from the case's Installed value.
    std::string schemas = c.Installed == Schemas::Desktop  ? DESKTOP_SCHEMAS
                          : c.Installed == Schemas::Broken ? BROKEN_SCHEMAS
                                                           : folder / "no-schemas";
    start.Environment = {{"GSETTINGS_SCHEMA_DIR", schemas},
                         {"GSETTINGS_BACKEND", "keyfile"},
                         {"XDG_CONFIG_HOME", folder / "config"},
                         {"XDG_DATA_HOME", folder / "data"},
                         {"XDG_DATA_DIRS", folder / "data"},
                         {"HOME", folder.Path()}};
    // Both spellings are overridden because the cases use both lower case (http_proxy) and upper
    // case (HTTPS_PROXY) names.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        start.Environment[name] = "";  // counts as unset
    // Applied after the blanks so that a case's value replaces the empty one.
    for (const auto& [name, value] : c.Environment) start.Environment[name] = value;

    auto probe = Process::Start(start);
    // Reading to the end before waiting keeps a full output pipe from stalling the child.
    std::string output = probe->ReadStandardOutputToEnd();
    ASSERT_TRUE(probe->WaitForExit(Platform::Runtime::TimeSpan::FromSeconds(30)));

    EXPECT_EQ(probe->ExitCode(), 0);
    EXPECT_EQ(output, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SystemProxySettings,
    testing::Values(
        SystemCase{"NoDesktopSchema", Schemas::None, "", {}, kNothing},
        SystemCase{"DesktopDefaults", Schemas::Desktop, "", {}, kNothing},
        SystemCase{"DesktopManual", Schemas::Desktop,
                   "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '*.corp']\n"
                   "[system/proxy/http]\nhost='proxy.corp'\nport=3128\n"
                   "[system/proxy/https]\nhost='secure.corp'\nport=8443\n",
                   {},
                   "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=3128\n"
                   "HTTPSEnable=1\nHTTPSProxy=secure.corp\nHTTPSPort=8443\n"
                   "ProxyAutoConfigEnable=0\nExceptionsList=localhost,*.corp\n"},
        SystemCase{"DesktopAutomatic", Schemas::Desktop,
                   "[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad.corp/proxy.pac'\n", {},
                   "HTTPEnable=0\nHTTPSEnable=0\nProxyAutoConfigEnable=1\nProxyAutoConfigURLString=http://wpad.corp/proxy.pac\n"
                   "ExceptionsList=localhost,127.0.0.0/8,::1\n"},
        SystemCase{"EnvironmentOverDesktop", Schemas::Desktop,
                   "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='proxy.corp'\nport=3128\n",
                   {{"HTTPS_PROXY", "http://env.proxy:8080"}},
                   "HTTPEnable=0\nHTTPSEnable=1\nHTTPSProxy=env.proxy\nHTTPSPort=8080\nProxyAutoConfigEnable=0\n"},
        SystemCase{"EnvironmentWithoutDesktopSchema", Schemas::None, "", {{"http_proxy", "env.proxy:8080"}},
                   "HTTPEnable=1\nHTTPProxy=env.proxy\nHTTPPort=8080\nHTTPSEnable=0\nProxyAutoConfigEnable=0\n"},
        SystemCase{"DesktopSchemaThatCannotBeRead", Schemas::Broken, "", {}, "none"}),
    [](const testing::TestParamInfo<SystemCase>& info) { return info.param.Name; });

}  // namespace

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

enum class Schemas { None, Desktop, Broken };

struct SystemCase {
    std::string Name;
    Schemas Installed;
    std::string Keyfile;  // the desktop's settings as GSettings' keyfile backend stores them
    std::map<std::string, std::string> Environment;
    std::string Expected;
};

void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.Name; }

const std::string kNothing = "http-enable=0\nhttps-enable=0\nautoconfig-enable=0\n";

class SystemProxySettings : public testing::TestWithParam<SystemCase> {};

// The probe runs with nothing of the machine's: schemas only from the folder given (or none),
// settings from a keyfile in a private folder, no proxy variables unless the case sets them.
TEST_P(SystemProxySettings, ComeFromTheEnvironmentOrTheDesktop) {
    const SystemCase& c = GetParam();
    TempFolder folder;
    std::filesystem::create_directories(folder / "config/glib-2.0/settings");
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / "no-schemas");
    if (!c.Keyfile.empty()) std::ofstream(folder / "config/glib-2.0/settings/keyfile") << c.Keyfile;

    ProcessStartInfo start;
    start.FileName = PROXY_PROBE;
    start.RedirectStandardOutput = true;
    std::string schemas = c.Installed == Schemas::Desktop  ? DESKTOP_SCHEMAS
                          : c.Installed == Schemas::Broken ? BROKEN_SCHEMAS
                                                           : folder / "no-schemas";
    start.Environment = {{"GSETTINGS_SCHEMA_DIR", schemas},
                         {"GSETTINGS_BACKEND", "keyfile"},
                         {"XDG_CONFIG_HOME", folder / "config"},
                         {"XDG_DATA_HOME", folder / "data"},
                         {"XDG_DATA_DIRS", folder / "data"},
                         {"HOME", folder.Path()}};
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        start.Environment[name] = "";  // counts as unset
    for (const auto& [name, value] : c.Environment) start.Environment[name] = value;

    auto probe = Process::Start(start);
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
                   "http-enable=1\nhttp-proxy=proxy.corp\nhttp-port=3128\n"
                   "https-enable=1\nhttps-proxy=secure.corp\nhttps-port=8443\n"
                   "autoconfig-enable=0\nexceptions=localhost,*.corp\n"},
        SystemCase{"DesktopAutomatic", Schemas::Desktop,
                   "[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad.corp/proxy.pac'\n", {},
                   "http-enable=0\nhttps-enable=0\nautoconfig-enable=1\nautoconfig-url=http://wpad.corp/proxy.pac\n"
                   "exceptions=localhost,127.0.0.0/8,::1\n"},
        SystemCase{"EnvironmentOverDesktop", Schemas::Desktop,
                   "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='proxy.corp'\nport=3128\n",
                   {{"HTTPS_PROXY", "http://env.proxy:8080"}},
                   "http-enable=0\nhttps-enable=1\nhttps-proxy=env.proxy\nhttps-port=8080\nautoconfig-enable=0\n"},
        SystemCase{"EnvironmentWithoutDesktopSchema", Schemas::None, "", {{"http_proxy", "env.proxy:8080"}},
                   "http-enable=1\nhttp-proxy=env.proxy\nhttp-port=8080\nhttps-enable=0\nautoconfig-enable=0\n"},
        SystemCase{"DesktopSchemaThatCannotBeRead", Schemas::Broken, "", {}, "none"}),
    [](const testing::TestParamInfo<SystemCase>& info) { return info.param.Name; });

}  // namespace

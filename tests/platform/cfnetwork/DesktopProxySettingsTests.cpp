#include "platform/cfnetwork/DesktopProxySettings.h"
#include "platform/foundation/NSDictionary.h"
#include "tests/platform/cfnetwork/ProxyText.h"

#include <gtest/gtest.h>

using Platform::CFNetwork::DesktopProxySettings;
using Platform::CFNetwork::Testing::DictionaryText;

namespace {

struct ModeCase {
    std::string Name;
    DesktopProxySettings::Values Values;
    std::string Expected;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.Name; }

DesktopProxySettings::Values Desktop(std::string mode, std::string httpHost, int httpPort, std::string httpsHost,
                                     int httpsPort, std::string autoconfigUrl = "") {
    return DesktopProxySettings::Values{std::move(mode), std::move(httpHost), httpPort,  std::move(httpsHost),
                                        httpsPort,       {"localhost", "*.corp"}, std::move(autoconfigUrl)};
}

const std::string kNothing = "HTTPEnable=0\nHTTPSEnable=0\nProxyAutoConfigEnable=0\n";

class DesktopProxyMode : public testing::TestWithParam<ModeCase> {};

TEST_P(DesktopProxyMode, GivesTheSettingsOfTheMode) {
    EXPECT_EQ(DictionaryText(DesktopProxySettings::ToSettings(GetParam().Values).ToDictionary().get()),
              GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DesktopProxyMode,
    testing::Values(
        ModeCase{"NoneIgnoresWhatIsFilledIn", Desktop("none", "proxy.corp", 3128, "proxy.corp", 3128, "http://wpad/"),
                 kNothing},
        ModeCase{"ManualBoth", Desktop("manual", "proxy.corp", 3128, "secure.corp", 8443),
                 "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=3128\n"
                 "HTTPSEnable=1\nHTTPSProxy=secure.corp\nHTTPSPort=8443\n"
                 "ProxyAutoConfigEnable=0\nExceptionsList=localhost,*.corp\n"},
        ModeCase{"ManualHttpOnly", Desktop("manual", "proxy.corp", 3128, "", 0),
                 "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=3128\nHTTPSEnable=0\n"
                 "ProxyAutoConfigEnable=0\nExceptionsList=localhost,*.corp\n"},
        ModeCase{"ManualWithoutUsablePorts", Desktop("manual", "proxy.corp", 0, "secure.corp", 70000),
                 kNothing + "ExceptionsList=localhost,*.corp\n"},
        ModeCase{"ManualPortWithoutHost", Desktop("manual", "", 3128, "", 8443),
                 kNothing + "ExceptionsList=localhost,*.corp\n"},
        ModeCase{"AutoWithScript", Desktop("auto", "proxy.corp", 3128, "", 0, "http://wpad.corp/proxy.pac"),
                 "HTTPEnable=0\nHTTPSEnable=0\nProxyAutoConfigEnable=1\nProxyAutoConfigURLString=http://wpad.corp/proxy.pac\n"
                 "ExceptionsList=localhost,*.corp\n"},
        ModeCase{"AutoWithoutScript", Desktop("auto", "", 0, "", 0),
                 "HTTPEnable=0\nHTTPSEnable=0\nProxyAutoConfigEnable=1\nExceptionsList=localhost,*.corp\n"},
        ModeCase{"UnknownMode", Desktop("socks-only", "proxy.corp", 3128, "", 0), kNothing}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.Name; });

}  // namespace

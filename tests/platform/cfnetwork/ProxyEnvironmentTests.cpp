#include "platform/cfnetwork/CFNetworkCopySystemProxySettings.h"
#include "platform/cfnetwork/ProxyEnvironment.h"
#include "platform/foundation/NSDictionary.h"
#include "tests/platform/cfnetwork/ProxyText.h"
#include "tests/platform/runtime/ScopedVariable.h"

#include <gtest/gtest.h>

#include <map>

using namespace Platform::CFNetwork;
using Platform::CFNetwork::Testing::DictionaryText;

namespace {

// Looks names up in the map, as in an environment that holds these variables alone.
ProxyEnvironment::Lookup LookupIn(const std::map<std::string, std::string>& variables) {
    return [&variables](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

struct EnvironmentCase {
    std::string Name;
    std::map<std::string, std::string> Variables;
    std::string Expected;  // the settings dictionary, or "none" when the environment configures nothing
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.Name; }

const std::string kNothingElse = "ProxyAutoConfigEnable=0\n";
const std::string kHttpsOff = "HTTPSEnable=0\n";
const std::string kHttpOff = "HTTPEnable=0\n";

class ProxyEnvironmentRead : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ProxyEnvironmentRead, GivesTheSettingsTheVariablesDescribe) {
    const EnvironmentCase& c = GetParam();
    auto lookup = LookupIn(c.Variables);

    auto settings = ProxyEnvironment::Read(lookup);

    EXPECT_EQ(settings ? DictionaryText(settings->ToDictionary().get()) : "none", c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProxyEnvironmentRead,
    testing::Values(
        EnvironmentCase{"NothingSet", {}, "none"},
        EnvironmentCase{"ExceptionsAloneConfigureNothing", {{"no_proxy", "localhost"}}, "none"},
        EnvironmentCase{"EmptyValuesCountAsUnset", {{"http_proxy", ""}, {"HTTPS_PROXY", ""}}, "none"},
        EnvironmentCase{"HostAndPort",
                        {{"http_proxy", "http://proxy.corp:3128"}},
                        "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=3128\n" + kHttpsOff + kNothingElse},
        EnvironmentCase{"UpperCaseHttpsWithSlash",
                        {{"HTTPS_PROXY", "http://proxy.corp:8443/"}},
                        kHttpOff + "HTTPSEnable=1\nHTTPSProxy=proxy.corp\nHTTPSPort=8443\n" + kNothingElse},
        EnvironmentCase{"LowerCaseWins",
                        {{"http_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://upper:2"}},
                        "HTTPEnable=1\nHTTPProxy=lower\nHTTPPort=1\n" + kHttpsOff + kNothingElse},
        EnvironmentCase{"EmptyLowerCaseFallsBackToUpperCase",
                        {{"http_proxy", ""}, {"HTTP_PROXY", "http://upper:2"}},
                        "HTTPEnable=1\nHTTPProxy=upper\nHTTPPort=2\n" + kHttpsOff + kNothingElse},
        EnvironmentCase{"WithoutScheme",
                        {{"http_proxy", "Proxy.Corp:3128"}},
                        "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=3128\n" + kHttpsOff + kNothingElse},
        EnvironmentCase{"WithoutPort",
                        {{"http_proxy", "http://proxy.corp"}},
                        "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=80\n" + kHttpsOff + kNothingElse},
        EnvironmentCase{"CredentialsAreNotKept",
                        {{"https_proxy", "http://user:secret@proxy.corp:3128"}},
                        kHttpOff + "HTTPSEnable=1\nHTTPSProxy=proxy.corp\nHTTPSPort=3128\n" + kNothingElse},
        EnvironmentCase{"Ipv6Address",
                        {{"http_proxy", "http://[::1]:3128"}},
                        "HTTPEnable=1\nHTTPProxy=::1\nHTTPPort=3128\n" + kHttpsOff + kNothingElse},
        EnvironmentCase{"SocksProxyIsNotAnHttpProxy", {{"http_proxy", "socks5://proxy.corp:1080"}},
                        kHttpOff + kHttpsOff + kNothingElse},
        EnvironmentCase{"TlsProxyIsNotAPlainOne", {{"https_proxy", "https://proxy.corp:443"}},
                        kHttpOff + kHttpsOff + kNothingElse},
        EnvironmentCase{"PortOutOfRange", {{"http_proxy", "http://proxy.corp:99999"}}, kHttpOff + kHttpsOff + kNothingElse},
        EnvironmentCase{"NotAUrl", {{"http_proxy", "http://proxy corp:3128"}}, kHttpOff + kHttpsOff + kNothingElse},
        EnvironmentCase{"ExceptionsByCommaAndBlank",
                        {{"http_proxy", "proxy:1"}, {"no_proxy", " localhost, .corp ,,10.0.0.0/8\t*.test "}},
                        "HTTPEnable=1\nHTTPProxy=proxy\nHTTPPort=1\n" + kHttpsOff + kNothingElse +
                            "ExceptionsList=localhost,.corp,10.0.0.0/8,*.test\n"},
        EnvironmentCase{"UpperCaseExceptions",
                        {{"https_proxy", "proxy:1"}, {"NO_PROXY", "a,b"}},
                        kHttpOff + "HTTPSEnable=1\nHTTPSProxy=proxy\nHTTPSPort=1\n" + kNothingElse + "ExceptionsList=a,b\n"}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return info.param.Name; });

struct CredentialCase {
    std::string Name;
    std::map<std::string, std::string> Variables;
    std::string Host;
    int Port;
    std::string Expected;  // "user/password", or "none"
};

void PrintTo(const CredentialCase& c, std::ostream* out) { *out << c.Name; }

class ProxyEnvironmentCredential : public testing::TestWithParam<CredentialCase> {};

TEST_P(ProxyEnvironmentCredential, IsTheUserInfoOfTheVariableThatNamesTheProxy) {
    const CredentialCase& c = GetParam();
    auto lookup = LookupIn(c.Variables);

    auto credential = ProxyEnvironment::CredentialFor(lookup, c.Host, c.Port);

    EXPECT_EQ(credential ? credential->User + "/" + credential->Password : "none", c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProxyEnvironmentCredential,
    testing::Values(
        CredentialCase{"UserAndPassword", {{"http_proxy", "http://quill:secret@proxy.corp:3128"}}, "proxy.corp", 3128,
                       "quill/secret"},
        CredentialCase{"PercentEscapesAreDecoded", {{"https_proxy", "http://qu%3Aill:s%40c%2Fret@proxy.corp:3128/"}},
                       "proxy.corp", 3128, "qu:ill/s@c/ret"},
        CredentialCase{"WithoutScheme", {{"HTTPS_PROXY", "quill:secret@proxy.corp:3128"}}, "proxy.corp", 3128,
                       "quill/secret"},
        CredentialCase{"HostInAnyCase", {{"http_proxy", "http://quill:secret@Proxy.Corp:3128"}}, "PROXY.corp", 3128,
                       "quill/secret"},
        CredentialCase{"UserAlone", {{"http_proxy", "http://quill@proxy.corp:3128"}}, "proxy.corp", 3128, "quill/"},
        CredentialCase{"Ipv6InBrackets", {{"http_proxy", "http://quill:secret@[::1]:3128"}}, "[::1]", 3128,
                       "quill/secret"},
        CredentialCase{"Ipv6Bare", {{"http_proxy", "http://quill:secret@[::1]:3128"}}, "::1", 3128, "quill/secret"},
        CredentialCase{"TheVariableThatNamesThatProxy",
                       {{"http_proxy", "http://a:1@other.corp:3128"}, {"https_proxy", "http://b:2@proxy.corp:3128"}},
                       "proxy.corp", 3128, "b/2"},
        CredentialCase{"AnotherPort", {{"http_proxy", "http://quill:secret@proxy.corp:3128"}}, "proxy.corp", 3129, "none"},
        CredentialCase{"DefaultPort", {{"http_proxy", "http://quill:secret@proxy.corp"}}, "proxy.corp", 80,
                       "quill/secret"},
        CredentialCase{"NoUserInfo", {{"http_proxy", "http://proxy.corp:3128"}}, "proxy.corp", 3128, "none"},
        CredentialCase{"PasswordWithoutUser", {{"http_proxy", "http://:secret@proxy.corp:3128"}}, "proxy.corp", 3128,
                       "none"},
        CredentialCase{"NotAPlainHttpProxy", {{"http_proxy", "socks5://quill:secret@proxy.corp:3128"}}, "proxy.corp",
                       3128, "none"},
        CredentialCase{"NothingSet", {}, "proxy.corp", 3128, "none"}),
    [](const testing::TestParamInfo<CredentialCase>& info) { return info.param.Name; });

TEST(CFNetworkCopySystemProxySettings, TheEnvironmentOfTheProcessWins) {
    // Set for this process, so the desktop's settings are not read.
    ScopedVariable http("http_proxy", "http://proxy.corp:3128");
    ScopedVariable httpUpper("HTTP_PROXY", std::nullopt);
    ScopedVariable https("https_proxy", std::nullopt);
    ScopedVariable httpsUpper("HTTPS_PROXY", "proxy.corp:8443");
    ScopedVariable noProxy("no_proxy", "localhost,.corp");
    ScopedVariable noProxyUpper("NO_PROXY", std::nullopt);

    auto settings = CFNetworkCopySystemProxySettings();

    EXPECT_EQ(DictionaryText(settings.get()),
              "HTTPEnable=1\nHTTPProxy=proxy.corp\nHTTPPort=3128\n"
              "HTTPSEnable=1\nHTTPSProxy=proxy.corp\nHTTPSPort=8443\n"
              "ProxyAutoConfigEnable=0\nExceptionsList=localhost,.corp\n");
}

}  // namespace

#include "platform/cfnetwork/CFNetworkCopyProxiesForURL.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/cfnetwork/ProxySettings.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "tests/platform/cfnetwork/ProxyText.h"

#include <gtest/gtest.h>

using namespace Platform::CFNetwork;
using namespace Platform::Foundation;
using Platform::CFNetwork::Testing::EntriesText;

namespace {

struct ChoiceCase {
    std::string Name;
    std::shared_ptr<NSDictionary> Settings;
    std::string Url;
    std::string Expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.Name; }

ProxySettings Manual() {
    ProxySettings settings;
    settings.Http = {true, "proxy.corp", 3128};
    settings.Https = {true, "secure.corp", 8443};
    settings.Exceptions = {"localhost", "*.corp", "10.0.0.0/8"};
    return settings;
}

std::shared_ptr<NSDictionary> ManualSettings() { return Manual().ToDictionary(); }

std::shared_ptr<NSDictionary> HttpOnly() {
    ProxySettings settings = Manual();
    settings.Https = {};
    return settings.ToDictionary();
}

std::shared_ptr<NSDictionary> SimpleHostnamesExcluded() {
    ProxySettings settings = Manual();
    settings.ExcludeSimpleHostnames = true;
    return settings.ToDictionary();
}

std::shared_ptr<NSDictionary> EnabledWithoutHost() {
    ProxySettings settings;
    settings.Http = {true, "", 3128};
    return settings.ToDictionary();
}

std::shared_ptr<NSDictionary> Automatic(std::string url) {
    ProxySettings settings = Manual();
    settings.AutoConfigEnabled = true;
    settings.AutoConfigUrl = std::move(url);
    return settings.ToDictionary();
}

// The dictionary a transport hands a session: stream-property keys, truth values, one proxy for both.
std::shared_ptr<NSDictionary> SessionDictionary() {
    auto dictionary = NSMutableDictionary::dictionary();
    dictionary->setObject(NSNumber::numberWithBool(true), kCFNetworkProxiesHTTPEnable);
    dictionary->setObject("127.0.0.1", kCFStreamPropertyHTTPProxyHost);
    dictionary->setObject(NSNumber::numberWithInt(8888), kCFStreamPropertyHTTPProxyPort);
    dictionary->setObject("127.0.0.1", kCFStreamPropertyHTTPSProxyHost);
    dictionary->setObject(NSNumber::numberWithInt(8888), kCFStreamPropertyHTTPSProxyPort);
    dictionary->setObject(NSNumber::numberWithBool(true), kCFNetworkProxiesHTTPSEnable);
    return dictionary;
}

class ProxyChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ProxyChoice, ListsTheProxiesToTryInOrder) {
    const ChoiceCase& c = GetParam();
    auto url = NSURL::URLWithString(c.Url);
    ASSERT_NE(url, nullptr);

    auto entries = CFNetworkCopyProxiesForURL(url, c.Settings);

    EXPECT_EQ(EntriesText(entries.get()), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ProxyChoice,
    testing::Values(
        ChoiceCase{"EmptyDictionaryIsNoProxy", NSDictionary::dictionary(), "http://download.quillnote.com/", "kCFProxyTypeNone"},
        ChoiceCase{"HttpUrlTakesTheHttpProxy", ManualSettings(), "http://download.quillnote.com/a",
                   "kCFProxyTypeHTTP proxy.corp:3128; kCFProxyTypeNone"},
        ChoiceCase{"HttpsUrlTakesTheHttpsProxy", ManualSettings(), "https://download.quillnote.com/a",
                   "kCFProxyTypeHTTPS secure.corp:8443; kCFProxyTypeNone"},
        ChoiceCase{"HttpsUrlWithOnlyAnHttpProxy", HttpOnly(), "HTTPS://download.quillnote.com/", "kCFProxyTypeNone"},
        ChoiceCase{"OtherSchemeGoesDirect", ManualSettings(), "ftp://download.quillnote.com/", "kCFProxyTypeNone"},
        ChoiceCase{"NoHostGoesDirect", ManualSettings(), "file:///tmp/package", "kCFProxyTypeNone"},
        ChoiceCase{"ExceptionByDomain", ManualSettings(), "https://build.corp/", "kCFProxyTypeNone"},
        ChoiceCase{"ExceptionByNetwork", ManualSettings(), "http://10.1.2.3:8080/", "kCFProxyTypeNone"},
        ChoiceCase{"SimpleHostnameGoesDirectWhenExcluded", SimpleHostnamesExcluded(), "http://intranet:8080/",
                   "kCFProxyTypeNone"},
        ChoiceCase{"SimpleHostnameTakesTheProxyOtherwise", ManualSettings(), "http://intranet:8080/",
                   "kCFProxyTypeHTTP proxy.corp:3128; kCFProxyTypeNone"},
        ChoiceCase{"DottedNameIsNotSimple", SimpleHostnamesExcluded(), "https://download.quillnote.com/",
                   "kCFProxyTypeHTTPS secure.corp:8443; kCFProxyTypeNone"},
        ChoiceCase{"AddressIsNotSimple", SimpleHostnamesExcluded(), "http://[::2]/",
                   "kCFProxyTypeHTTP proxy.corp:3128; kCFProxyTypeNone"},
        ChoiceCase{"EnabledWithoutHost", EnabledWithoutHost(), "http://download.quillnote.com/", "kCFProxyTypeNone"},
        ChoiceCase{"AutomaticConfigurationComesBeforeTheProxies", Automatic("http://wpad.corp/proxy.pac?v=2"),
                   "https://download.quillnote.com/", "kCFProxyTypeAutoConfigurationURL http://wpad.corp/proxy.pac?v=2"},
        ChoiceCase{"AutomaticConfigurationWithoutScriptUrl", Automatic(""), "https://download.quillnote.com/",
                   "kCFProxyTypeAutoConfigurationURL"},
        ChoiceCase{"ExceptionComesBeforeAutomaticConfiguration", Automatic("http://wpad.corp/proxy.pac"),
                   "http://localhost/", "kCFProxyTypeNone"},
        ChoiceCase{"SessionDictionaryForHttps", SessionDictionary(), "https://download.quillnote.com/",
                   "kCFProxyTypeHTTPS 127.0.0.1:8888; kCFProxyTypeNone"},
        ChoiceCase{"SessionDictionaryForHttp", SessionDictionary(), "http://download.quillnote.com/",
                   "kCFProxyTypeHTTP 127.0.0.1:8888; kCFProxyTypeNone"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.Name; });

TEST(CFNetworkCopyProxiesForURL, AnswersNoneWithoutUrlOrSettings) {
    EXPECT_EQ(CFNetworkCopyProxiesForURL(nullptr, ManualSettings()), nullptr);
    EXPECT_EQ(CFNetworkCopyProxiesForURL(NSURL::URLWithString("https://a.test/"), nullptr), nullptr);
}

}  // namespace

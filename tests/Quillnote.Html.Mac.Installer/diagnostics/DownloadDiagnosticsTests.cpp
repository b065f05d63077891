#include "Quillnote.Html.Mac.Installer/diagnostics/DownloadDiagnostics.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/SocketException.h"
#include "platform/runtime/Exception.h"
#include "platform/sentry/Scope.h"
#include "tests/platform/runtime/ScopedVariable.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::CFNetwork;
using namespace Platform::Foundation;
using namespace Platform::Http;
using namespace Platform::Runtime;
using Quillnote::Updater::DownloadFailure;
using Extras = std::vector<std::pair<std::string, std::string>>;
using FailureList = std::shared_ptr<const std::vector<DownloadFailure>>;

TEST(DownloadDiagnosticsAddTo, SetsTheFactsInOrderThenTheFailuresOwnErrorsOneLineEach) {
    const DiagnosticsFacts facts{{"network.download.quillnote.com", "first host"},
                                 {"network.control", "control"},
                                 {"network.download.quillnote.com", "second host"},
                                 {"network.elapsed", "812 ms"}};
    // The facts as a scope holds them: the later of two equal names, in the first one's place.
    const Extras factExtras{{"network.download.quillnote.com", "second host"},
                            {"network.control", "control"},
                            {"network.elapsed", "812 ms"}};

    // Described as they are, not as their innermost error, and never shortened.
    const std::string longMessage(300, 'x');
    auto refused = std::make_exception_ptr(HttpRequestException(
        "Could not connect to the server.",
        std::make_exception_ptr(SocketException("Connection refused", "ConnectionRefused"))));
    auto slow = std::make_exception_ptr(TimeoutException(longMessage));
    const std::string primary = "https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
    const std::string fallback = "https://quillnote.azureedge.net/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
    auto failures = std::make_shared<const std::vector<DownloadFailure>>(
        std::vector<DownloadFailure>{{primary, refused}, {fallback, slow}});

    struct Case {
        const char* name;
        FailureList failures;
        Extras expected;
    };
    Extras withFailures = factExtras;
    withFailures.emplace_back("download.failures_before_served",
                              primary + ": HttpRequestException: Could not connect to the server.\n" + fallback +
                                  ": TimeoutException: " + longMessage);
    const Case cases[] = {
        {"no failure list", nullptr, factExtras},
        {"an empty list", std::make_shared<const std::vector<DownloadFailure>>(), factExtras},
        {"two failures", failures, withFailures},
    };
    for (const auto& c : cases) {
        Platform::Sentry::Scope scope;
        DownloadDiagnostics::AddTo(scope, facts, c.failures);
        EXPECT_EQ(scope.Extras(), c.expected) << c.name;
    }
}

TEST(DownloadDiagnosticsTrim, KeepsTheFirst1500Characters) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {std::string(1499, 'a'), std::string(1499, 'a')},
        {std::string(1500, 'a'), std::string(1500, 'a')},
        {std::string(1500, 'a') + "b", std::string(1500, 'a')},
        {std::string(1600, 'a'), std::string(1500, 'a')},
        // Characters, not bytes: a letter of two bytes is never split.
        {std::string(1499, 'a') + "éé", std::string(1499, 'a') + "é"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadDiagnostics::Trim(c.text), c.expected) << c.text.size();
}

TEST(DownloadDiagnosticsWithoutQuery, DropsEverythingFromTheFirstQuestionMark) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"?token=secret", ""},
        {"http://wpad.example/proxy.pac", "http://wpad.example/proxy.pac"},
        {"http://wpad.example/proxy.pac?token=secret?again", "http://wpad.example/proxy.pac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadDiagnostics::WithoutQuery(c.text), c.expected) << c.text.value_or("<none>");
}

std::shared_ptr<NSMutableDictionary> Settings(
    std::initializer_list<std::pair<std::string, std::shared_ptr<NSObject>>> entries) {
    auto settings = NSMutableDictionary::dictionary();
    for (const auto& [key, value] : entries) settings->setObject(value, key);
    return settings;
}

std::shared_ptr<NSObject> Flag(bool on) { return NSNumber::numberWithBool(on); }
std::shared_ptr<NSObject> Number(int value) { return NSNumber::numberWithInt(value); }
std::shared_ptr<NSObject> Text(std::string text) { return NSString::stringWithString(std::move(text)); }

TEST(DownloadDiagnosticsDescribeProxies, DescribesTheSettingsThenTheProxiesForEachTargetAndTheControlPage) {
    const std::vector<Uri> targets{Uri("https://download.quillnote.com/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo"),
                                   Uri("http://quillnote.azureedge.net/Quillnote.Html.Mac2/Live/Quillnote.releaseInfo")};
    const Uri control("https://captive.apple.com/library/test/success.html");
    struct Case {
        const char* name;
        std::shared_ptr<NSDictionary> settings;
        std::string expected;
    } cases[] = {
        {"no settings at all", nullptr, "no settings"},
        {"nothing enabled",
         Settings({{kCFNetworkProxiesHTTPEnable, Flag(false)},
                   {kCFNetworkProxiesHTTPSEnable, Flag(false)},
                   {kCFNetworkProxiesProxyAutoConfigEnable, Flag(false)}}),
         "http off\nauto-config off\nkeys HTTPEnable,HTTPSEnable,ProxyAutoConfigEnable\n"
         "download.quillnote.com: direct\nquillnote.azureedge.net: direct\ncaptive.apple.com: direct"},
        {"an empty dictionary", Settings({}),
         "http off\nauto-config off\nkeys \n"
         "download.quillnote.com: direct\nquillnote.azureedge.net: direct\ncaptive.apple.com: direct"},
        // The HTTP proxy serves the http target only.
        {"an HTTP proxy",
         Settings({{kCFNetworkProxiesHTTPEnable, Flag(true)},
                   {kCFNetworkProxiesHTTPProxy, Text("proxy.corp.example")},
                   {kCFNetworkProxiesHTTPPort, Number(8080)}}),
         "http proxy.corp.example:8080\nauto-config off\nkeys HTTPEnable,HTTPProxy,HTTPPort\n"
         "download.quillnote.com: direct\nquillnote.azureedge.net: HTTP proxy.corp.example:8080, direct\n"
         "captive.apple.com: direct"},
        {"an HTTP proxy enabled without host or port", Settings({{kCFNetworkProxiesHTTPEnable, Flag(true)}}),
         "http :0\nauto-config off\nkeys HTTPEnable\n"
         "download.quillnote.com: direct\nquillnote.azureedge.net: direct\ncaptive.apple.com: direct"},
        // An HTTPS proxy, then a direct connection, for the https URIs; a host of the exceptions
        // goes direct alone.
        {"an HTTPS proxy with an exception",
         Settings({{kCFNetworkProxiesHTTPSEnable, Flag(true)},
                   {kCFNetworkProxiesHTTPSProxy, Text("127.0.0.1")},
                   {kCFNetworkProxiesHTTPSPort, Number(3128)},
                   {kCFNetworkProxiesExceptionsList, NSArray::arrayWithObjects({Text("captive.apple.com")})}}),
         "http off\nauto-config off\nkeys HTTPSEnable,HTTPSProxy,HTTPSPort,ExceptionsList\n"
         "download.quillnote.com: HTTPS 127.0.0.1:3128, direct\nquillnote.azureedge.net: direct\n"
         "captive.apple.com: direct"},
        // The script's location is told without its query, which may carry a secret.
        {"automatic configuration from a URL with a query",
         Settings({{kCFNetworkProxiesProxyAutoConfigEnable, Flag(true)},
                   {kCFNetworkProxiesProxyAutoConfigURLString, Text("http://wpad.corp.example/proxy.pac?token=secret")}}),
         "http off\nauto-config http://wpad.corp.example/proxy.pac\nkeys ProxyAutoConfigEnable,ProxyAutoConfigURLString\n"
         "download.quillnote.com: auto-config http://wpad.corp.example/proxy.pac\n"
         "quillnote.azureedge.net: auto-config http://wpad.corp.example/proxy.pac\n"
         "captive.apple.com: auto-config http://wpad.corp.example/proxy.pac"},
        {"automatic configuration by an inline script", Settings({{kCFNetworkProxiesProxyAutoConfigEnable, Flag(true)}}),
         "http off\nauto-config script\nkeys ProxyAutoConfigEnable\n"
         "download.quillnote.com: auto-config \nquillnote.azureedge.net: auto-config \ncaptive.apple.com: auto-config "},
        // Values of another kind read as absent.
        {"values of the wrong kind",
         Settings({{kCFNetworkProxiesHTTPEnable, Text("1")}, {kCFNetworkProxiesProxyAutoConfigEnable, Text("yes")}}),
         "http off\nauto-config off\nkeys HTTPEnable,ProxyAutoConfigEnable\n"
         "download.quillnote.com: direct\nquillnote.azureedge.net: direct\ncaptive.apple.com: direct"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadDiagnostics::DescribeProxies(targets, control, c.settings), c.expected) << c.name;
}

// The system's own settings, here from the environment: the keys read as the platform names
// them, and a password in a proxy's URL appears nowhere.
TEST(DownloadDiagnosticsDescribeProxies, DescribesTheSystemSettingsInThePlatformsWords) {
    ScopedVariable variables[]{{"http_proxy", "http://quill:s3cret@proxy.corp.example:3128"},
                               {"HTTP_PROXY", std::nullopt},
                               {"https_proxy", "quill:s3cret@proxy.corp.example:3129"},
                               {"HTTPS_PROXY", std::nullopt},
                               {"no_proxy", "captive.apple.com"},
                               {"NO_PROXY", std::nullopt}};

    std::string text = DownloadDiagnostics::DescribeProxies({Uri("https://download.quillnote.com/a?b=c")});

    EXPECT_EQ(text,
              "http proxy.corp.example:3128\nauto-config off\n"
              "keys HTTPEnable,HTTPProxy,HTTPPort,HTTPSEnable,HTTPSProxy,HTTPSPort,ProxyAutoConfigEnable,ExceptionsList\n"
              "download.quillnote.com: HTTPS proxy.corp.example:3129, direct\n"
              "captive.apple.com: direct");
}

TEST(DownloadDiagnosticsDescribeProxies, IsCutAt1500Characters) {
    std::vector<Uri> targets;
    for (int i = 0; i < 60; ++i) targets.emplace_back("https://host" + std::to_string(i) + ".quillnote.example/");
    std::string text =
        DownloadDiagnostics::DescribeProxies(targets, DownloadDiagnostics::ControlUri, Settings({}));
    EXPECT_EQ(text.size(), 1500u);
    EXPECT_TRUE(text.starts_with("http off\nauto-config off\nkeys \nhost0.quillnote.example: direct\n")) << text;
}

}  // namespace
}  // namespace Quillnote::Html::Mac

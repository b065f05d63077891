// The handler's own rules, without a server: encodings, error mapping, origins, the factory's
// configuration, the option guard and the registered class names.
#include "Quillnote.Html.Mac.Installer/transport/BodyInputStream.h"
#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorException.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/runtime/MemoryStream.h"
#include "platform/runtime/Uri.h"
#include "platform/security/X509CertificateCollection.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac {
namespace {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Platform::Http::HttpRequestException;

// An item counts when it is gzip, br, deflate, zstd or compress. The cases show that letter case
// and surrounding spaces are ignored and empty items are skipped. A list is compressed when any
// item is, so "identity, GZip " is true because of its second item, while "identity", "x-gzip", ""
// and ",," are false.
TEST(UrlSessionHandlerRulesTest, KnowsWhichContentEncodingsTheSessionDecodes) {
    struct Case {
        const char* value;
        bool compressed;
    };
    const Case cases[] = {
        {"identity, GZip ", true}, {" gzip", true},  {"br,", true},        {"deflate", true}, {"zstd", true},
        {"compress", true},        {"identity", false}, {"x-gzip", false}, {"", false},       {",,", false},
    };
    for (const auto& scenario : cases)
        EXPECT_EQ(UrlSessionHandler::HasCompressedEncoding(scenario.value), scenario.compressed) << '"' << scenario.value << '"';
    // With no header value at all, the answer is false.
    EXPECT_FALSE(UrlSessionHandler::IsCompressedEncoding(std::nullopt));
}

// Cancellation is chosen by domain and code together. The same numbers in NSPOSIXErrorDomain or
// NSCocoaErrorDomain give a request error, and -1004 in NSURLErrorDomain is not cancellation.
// Either way, the message is the error's localized description and the inner error wraps that same
// NSError.
TEST(UrlSessionHandlerRulesTest, MapsThePlatformsCancellationCodesToCancellationAndTheRestToRequestErrors) {
    struct Case {
        std::string domain;
        int64_t code;
        bool cancelled;
    };
    const Case cases[] = {
        {NSURLErrorDomain, -999, true},         {NSURLErrorDomain, -1012, true},
        {kCFErrorDomainCFNetwork, -72005, true}, {kCFErrorDomainCFNetwork, -999, true},
        {NSURLErrorDomain, -72005, true},        {NSURLErrorDomain, -1004, false},
        {NSPOSIXErrorDomain, -999, false},       {NSCocoaErrorDomain, -1012, false},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.domain + " " + std::to_string(scenario.code));
        auto error = NSError::errorWithDomain(scenario.domain, scenario.code, {{NSLocalizedDescriptionKey, std::string("described")}});
        auto mapped = UrlSessionHandler::ErrorFromNSError(error);
        EXPECT_EQ(Errors::Is<OperationCanceledException>(mapped), scenario.cancelled);
        EXPECT_EQ(Errors::Is<HttpRequestException>(mapped), !scenario.cancelled);
        EXPECT_EQ(Errors::Message(mapped), "described");
        auto inner = Errors::Inner(mapped);
        ASSERT_TRUE(Errors::Is<NSErrorException>(inner));
        EXPECT_EQ(dynamic_cast<const NSErrorException*>(Errors::Get(inner))->Error(), error);
    }
    // Errors with no description of their own still come out with the texts checked here.
    auto bare = UrlSessionHandler::ErrorFromNSError(NSError::errorWithDomain(NSURLErrorDomain, -999));
    EXPECT_EQ(Errors::Message(bare), "The operation was canceled.");
    auto refused = UrlSessionHandler::ErrorFromNSError(NSURLError::ErrorWithCode(-1004, "https://example.com/"));
    EXPECT_EQ(Errors::Message(refused), "Could not connect to the server.");
}

// The origin is scheme, host and port. Host case, an explicit default port 443, and the path and
// query do not matter, and a Unicode host equals its xn-- form. A missing or unparsable source URL
// counts as cross-origin.
TEST(UrlSessionHandlerRulesTest, ARedirectLeavesTheOriginOnAnotherSchemeHostOrPort) {
    struct Case {
        std::optional<std::string> from;
        const char* to;
        bool crossOrigin;
    };
    const Case cases[] = {
        {"https://example.com/a", "https://EXAMPLE.com:443/b?c", false},
        {"https://bücher.de/a", "https://xn--bcher-kva.de/b", false},
        {"https://example.com/a", "http://example.com/a", true},
        {"https://example.com/a", "https://www.example.com/a", true},
        {"https://example.com/a", "https://example.com:8443/a", true},
        {std::nullopt, "https://example.com/a", true},
        {"not a uri", "https://example.com/a", true},
    };
    for (const auto& scenario : cases)
        EXPECT_EQ(UrlSessionHandler::UrlSessionHandlerDelegate::IsCrossOriginRedirect(scenario.from, Uri(scenario.to)),
                  scenario.crossOrigin)
            << scenario.from.value_or("<none>") << " -> " << scenario.to;
}

// Each Create call gives a separate handler with its own session. Its configuration sets a
// 86400-second (one day) timeout for each request and for the whole resource, and the local cache
// is neither read nor kept.
TEST(UpdateDownloadHandlerTest, MakesAHandlerOfItsOwnOverAOneDayConfigurationWithoutCache) {
    auto first = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    auto second = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Session(), second->Session());
    auto configuration = first->Session()->configuration();
    EXPECT_EQ(configuration->timeoutIntervalForRequest(), 86400);
    EXPECT_EQ(configuration->timeoutIntervalForResource(), 86400);
    EXPECT_EQ(configuration->requestCachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_EQ(configuration->URLCache(), nullptr);
    // Ephemeral: a cookie store of its own.
    EXPECT_NE(configuration->HTTPCookieStorage(), nullptr);
    // At handler level, redirects are followed and CachingDisabled is false; the cache is kept off
    // by the configuration above instead.
    EXPECT_TRUE(first->FollowRedirects());
    EXPECT_FALSE(first->CachingDisabled());
    // Server and User-Agent values are joined with a space rather than the comma used for other
    // headers, as the request test's "Quillnote/1.0 (Mac)" shows.
    EXPECT_EQ(first->HeaderSeparators(), (std::map<std::string, std::string>{{"Server", " "}, {"User-Agent", " "}}));

    // The flag starts true, so the test sees the call write false into it when no custom
    // validation callback is set.
    bool trusted = true;
    EXPECT_FALSE(first->TryInvokeServerCertificateCustomValidationCallback(nullptr, nullptr, trusted));
    EXPECT_FALSE(trusted);
    // The answer is an empty collection, and the same object comes back on each call.
    auto certificates = first->ClientCertificates();
    ASSERT_NE(certificates, nullptr);
    EXPECT_EQ(certificates->Count(), 0u);
    EXPECT_EQ(first->ClientCertificates(), certificates);
    first->Dispose();
    second->Dispose();
}

// The constructor rejects a null configuration. In Automatic mode, even reading ClientCertificates
// is refused.
TEST(UrlSessionHandlerRulesTest, RefusesAMissingConfigurationAndClientCertificatesInAutomaticMode) {
    EXPECT_THROW(UrlSessionHandler(nullptr), MissingArgumentException);
    auto handler = std::make_shared<UrlSessionHandler>(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    handler->SetClientCertificateOptions(UrlSessionHandler::ClientCertificateOption::Automatic);
    try {
        handler->ClientCertificates();
        ADD_FAILURE() << "answered in automatic mode";
    } catch (const InvalidOperationException& error) {
        EXPECT_EQ(error.Message(), "Enable manual options first on ClientCertificateOptions");
    }
    handler->Dispose();
}

// The guard trips on the first SendAsync, whatever its outcome. Options set before it stick, and a
// setter called afterwards throws and keeps the old value.
TEST(UrlSessionHandlerRulesTest, OptionsChangeOnlyBeforeTheFirstRequestEvenOneThatFailed) {
    auto handler = std::make_shared<UrlSessionHandler>(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    handler->EnsureModifiability();
    handler->SetCachingDisabled(true);
    // Nothing listens there; the guard holds whatever became of the request.
    auto request = std::make_shared<Platform::Http::HttpRequestMessage>(Platform::Http::HttpMethod::Get(),
                                                                        "http://127.0.0.1:9/");
    // The setter is called right after sending, before the failure is known, and must throw
    // anyway.
    auto sent = handler->SendAsync(request, {});
    try {
        handler->SetFollowRedirects(false);
        ADD_FAILURE() << "changed after a request";
    } catch (const InvalidOperationException& error) {
        EXPECT_EQ(error.Message(),
                  "This instance has already started one or more requests. Properties can only be modified before "
                  "sending the first request.");
    }
    // The refused setter left FollowRedirects at its default.
    EXPECT_TRUE(handler->FollowRedirects());
    // The request itself fails with HttpRequestException, since nothing answers.
    EXPECT_THROW(sent.Get(), HttpRequestException);
    handler->Dispose();
}

// Both classes are registered with the Objective-C runtime under names that join the namespace and
// the nested class path with underscores. The delegate subclasses NSObject and the body stream
// subclasses NSInputStream.
TEST(UrlSessionHandlerRulesTest, RegistersTheDelegateAndTheBodyStreamUnderTheirClassNames) {
    UrlSessionHandler::UrlSessionHandlerDelegate delegate;
    UrlSessionHandler::BodyInputStream stream(std::make_shared<MemoryStream>());
    EXPECT_EQ(ObjCRuntime::ClassNameOf(delegate), "Quillnote_Html_Mac_UrlSessionHandler_UrlSessionHandlerDelegate");
    EXPECT_EQ(ObjCRuntime::ClassNameOf(stream), "Quillnote_Html_Mac_UrlSessionHandler_BodyInputStream");
    auto delegateClass = ObjCRuntime::ClassNamed("Quillnote_Html_Mac_UrlSessionHandler_UrlSessionHandlerDelegate");
    ASSERT_TRUE(delegateClass);
    EXPECT_EQ(delegateClass->superclassName, "NSObject");
    EXPECT_EQ(ObjCRuntime::ClassNamed("Quillnote_Html_Mac_UrlSessionHandler_BodyInputStream")->superclassName,
              "NSInputStream");
}

}  // namespace
}  // namespace Quillnote::Html::Mac

// The downloader over the transport, as the installer runs it after Program's step 4.
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/runtime/Exception.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/updater-library/ProgressRecorder.h"
#include "updater-library/DownloadException.h"
#include "updater-library/Downloader.h"

#include <gtest/gtest.h>

namespace Quillnote::Html::Mac::Testing {
namespace {

using Quillnote::Updater::Downloader;

TEST_F(TransportTest, TheDownloaderGetsThePackageWholeWithProgressOnlyWhenItsLengthIsKnown) {
    // The update handler is installed before any Downloader is built, and the last line puts the
    // default handler back so later tests get the usual one.
    Downloader::UseHandler(UpdateDownloadHandler::Create());
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* file;  // nginx compresses .txt files
        bool progress;
    };
    // Each case's path is passed in full to DownloadFromBaseUrls, so the "Beta" file is fetched
    // even though the downloader is built with "Live".
    for (const Case& scenario : {Case{"Live/Quillnote.Html.Mac.qnpkg", true}, Case{"Beta/notes.txt", false}}) {
        SCOPED_TRACE(scenario.file);
        // The file is stored under the same relative path that is asked for below, because the
        // primary base URL is the server's root.
        nginx_->AddFile(std::string("Quillnote.Html.Mac2/") + scenario.file, text);
        // A fresh recorder for each case keeps the first case's values out of the second case's
        // emptiness check.
        auto progress = std::make_shared<Updater::Testing::ProgressRecorder>();
        Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", progress);
        downloader.SetPrimaryBaseUrl(nginx_->Url(""));
        auto stream = downloader.DownloadFromBaseUrls(std::string("Quillnote.Html.Mac2/") + scenario.file, std::nullopt);
        ASSERT_TRUE(stream);
        auto bytes = stream->ToArray();
        // Equality with the original text shows that a compressed answer reaches the caller
        // already decoded and whole.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
        if (scenario.progress) {
            // Progress must end at exactly 100 and never go down; std::is_sorted accepts repeated
            // values, so a percentage reported twice still passes.
            ASSERT_FALSE(progress->Values.empty());
            EXPECT_EQ(progress->Values.back(), 100);
            EXPECT_TRUE(std::is_sorted(progress->Values.begin(), progress->Values.end()));
        } else {
            // With no length known, not even a final 100 may be reported.
            EXPECT_TRUE(progress->Values.empty());
        }
    }
    Downloader::UseHandler(Downloader::CreateDefaultHandler());
}

// Answers the URL-loading layer refuses before any of the body is taken: the next host serves.
TEST_F(TransportTest, ThePackageComesFromTheNextHostWhenTheFirstAnswersWhatTheLayerRefuses) {
    Downloader::UseHandler(UpdateDownloadHandler::Create());
    const std::string path = "Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
    // The same 50000-byte package is on the fallback server and on a plain HTTP server, so every
    // host the downloader might reach holds it.
    const std::string package(50000, 'p');
    nginx_->AddFile(path, package);
    // This server is only the redirect's target; the check after the loop shows it was never
    // asked, so the package cannot have come through the downgrade.
    Quillnote::Testing::TestHttpServer plain;
    plain.Route("/" + path, Quillnote::Testing::TestResponse::Ok(package));
    struct Case {
        const char* name;
        Quillnote::Testing::TestResponse answer;
        std::string message;
    };
    // A 302 from the HTTPS first host to the plain HTTP copy of the same path.
    auto downgrade = Quillnote::Testing::TestResponse::WithStatus(302, "Found");
    downgrade.Headers = {{"Location", plain.Url("/" + path)}};
    // A 200 carrying the whole package, but with two Content-Length headers that disagree: 50000
    // and 100.
    auto lengths = Quillnote::Testing::TestResponse::Ok(package);
    lengths.Headers = {{"Content-Length", "50000"}, {"Content-Length", "100"}};
    // The expected texts are the platform's own descriptions of the refusal, as kept in the
    // recorded failure.
    const Case cases[] = {
        {"https to http", downgrade,
         "The resource could not be loaded because the App Transport Security policy requires the use of a secure "
         "connection."},
        {"two lengths", lengths, "The server returned a bad response."},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        Quillnote::Testing::TestHttpServer first(
            Quillnote::Testing::TestHttpServer::Options::Tls(*authority_, {"localhost"}, {"127.0.0.1"}));
        first.Route("/" + path, scenario.answer);
        Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", nullptr);
        downloader.SetPrimaryBaseUrl(first.Url());
        downloader.SetFallbackBaseUrls(
            std::make_shared<const std::vector<std::string>>(std::vector<std::string>{nginx_->Url("")}));

        auto stream = downloader.DownloadFromBaseUrls(path, std::nullopt);

        ASSERT_TRUE(stream);
        auto bytes = stream->ToArray();
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == package);
        // ServedBaseUrl names the host that finally delivered the package, here the fallback.
        EXPECT_EQ(downloader.ServedBaseUrl(), nginx_->Url(""));
        // There is exactly one failure, the first host's; the fallback's success adds none.
        ASSERT_EQ(downloader.Failures()->size(), 1u);
        EXPECT_EQ(Platform::Runtime::Errors::Message(downloader.Failures()->front().Error()), scenario.message);
    }
    // This is checked once, after both cases, so neither of them reached the plain server.
    EXPECT_EQ(plain.RequestCount(), 0u);
}

// Every message of an error and its inner errors, one after the other.
std::string Messages(std::exception_ptr error) {
    std::string text;
    // The walk goes from the outer error inward. A Platform::Runtime::Exception adds "TypeName:
    // Message" and moves on to its InnerException. Any other std::exception adds its what() and
    // ends the walk. A null error gives "", which the successful proxy case expects.
    while (error) {
        try {
            std::rethrow_exception(error);
        } catch (const Platform::Runtime::Exception& e) {
            text += e.TypeName() + ": " + e.Message() + "\n";
            error = e.InnerException();
        } catch (const std::exception& e) {
            text += std::string(e.what()) + "\n";
            error = nullptr;
        }
    }
    return text;
}

// The machine's proxy asks for a password, which the user wrote into the proxy's URL in the
// environment: the package comes through it, and a refused password ends in failures that
// never show it.
TEST_F(TransportTest, TheDownloaderGoesThroughTheSystemsProxyWithTheCredentialsOfItsUrl) {
    if (!Quillnote::Testing::PeerProcess::Installed("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    // The proxy demands the user "quill" with the first password of the loop, so the second
    // password is refused.
    Quillnote::Testing::TinyproxyServer proxy(Quillnote::Testing::TinyproxyServer::Credentials{"quill", "s3cret"});
    nginx_->AddFile("Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg", "package");
    Downloader::UseHandler(UpdateDownloadHandler::Create());
    for (const std::string password : {"s3cret", "n0pe"}) {
        SCOPED_TRACE(password);
        // The credentials appear only in the proxy URL, in user:password@host form.
        std::string address = "http://quill:" + password + "@127.0.0.1:" + std::to_string(proxy.Port());
        // Only the lowercase variables name the proxy. The uppercase forms and both no_proxy forms
        // are removed, so nothing else in the environment can name another proxy or exempt
        // 127.0.0.1.
        ScopedVariable variables[]{{"http_proxy", address},
                                   {"https_proxy", address},
                                   {"HTTP_PROXY", std::nullopt},
                                   {"HTTPS_PROXY", std::nullopt},
                                   {"no_proxy", std::nullopt},
                                   {"NO_PROXY", std::nullopt}};
        Downloader downloader("Quillnote.Html.Mac2", "Quillnote.Html.Mac", "Live", nullptr);
        downloader.SetPrimaryBaseUrl(nginx_->Url(""));
        std::exception_ptr error;
        try {
            // PackagePath has to lead to the file added above, since the right password must bring
            // back exactly "package".
            auto stream = downloader.DownloadFromBaseUrls(downloader.PackagePath(), std::nullopt);
            ASSERT_TRUE(stream);
            auto bytes = stream->ToArray();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "package");
        } catch (const Quillnote::Updater::DownloadException&) {
            error = std::current_exception();
        }
        // With the right password there must be no error at all. The proxy's log must also show a
        // CONNECT to the server's port, so the request went through the proxy.
        if (password == "s3cret") {
            EXPECT_EQ(Messages(error), "");
            EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(nginx_->Port())), std::string::npos)
                << proxy.Log();
            continue;
        }
        // With the wrong password the chain must hold a DownloadException. No message anywhere in
        // it may contain the password or the user name from the proxy URL.
        const std::string messages = Messages(error);
        EXPECT_NE(messages.find("DownloadException: "), std::string::npos) << messages;
        EXPECT_EQ(messages.find(password), std::string::npos) << messages;
        EXPECT_EQ(messages.find("quill"), std::string::npos) << messages;
    }
    Downloader::UseHandler(Downloader::CreateDefaultHandler());
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Testing

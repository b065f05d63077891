#pragma once

#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/runtime/AppContext.h"
#include "tests/platform/runtime/ScopedVariable.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Quillnote::Html::Mac::Testing {

// A handler from UpdateDownloadHandler::Create against nginx (TLS, HTTP/2 offered, its
// authority trusted through SSL_CERT_FILE) and an HTTP server of the tests' own for the
// answers nginx does not give (stalls, drops, chosen headers). The handler is disposed at the
// end of each test.
class TransportTest : public ::testing::Test {
protected:
    using Response = std::shared_ptr<Platform::Http::HttpResponseMessage>;

    void SetUp() override;
    void TearDown() override;
    // nginx's options: a certificate for 127.0.0.1 and localhost from authority_, which also
    // vouches for client certificates.
    Quillnote::Testing::NginxServer::Options NginxOptions() const;

    // Sends through handler_ and waits for the response (at most 10 s).
    Response Send(std::shared_ptr<Platform::Http::HttpRequestMessage> request,
                  Platform::Runtime::CancellationToken token = {});
    Response Get(const std::string& url, Platform::Runtime::CancellationToken token = {});
    // Reads the body as the downloader does, 8192 bytes at a time, to its end.
    static std::string ReadBody(const Response& response);
    // The single value of a header in either collection of the response; none when absent.
    static std::optional<std::string> HeaderValue(const Response& response, const std::string& name);
    // The data task of the request that send puts in flight.
    static std::shared_ptr<Platform::Foundation::NSURLSessionDataTask> NewTask(UrlSessionHandler& handler,
                                                                               const std::function<void()>& send);

    std::unique_ptr<Quillnote::Testing::TestCertificateAuthority> authority_;
    std::unique_ptr<Quillnote::Testing::NginxServer> nginx_;
    std::unique_ptr<ScopedVariable> trust_;
    std::unique_ptr<Quillnote::Testing::TestHttpServer> server_;
    std::shared_ptr<UrlSessionHandler> handler_;
};

// Sets a switch of the process for one test; off again afterwards.
class ScopedSwitch {
public:
    explicit ScopedSwitch(std::string name) : name_(std::move(name)) { Platform::Runtime::AppContext::SetSwitch(name_, true); }
    ~ScopedSwitch() { Platform::Runtime::AppContext::SetSwitch(name_, false); }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    std::string name_;
};

}  // namespace Quillnote::Html::Mac::Testing

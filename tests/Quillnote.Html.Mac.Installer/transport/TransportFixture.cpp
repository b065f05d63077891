/*
 * Runs each transport test against two servers: nginx, serving TLS with a certificate from a test
 * authority that the process trusts through SSL_CERT_FILE, and a test HTTP server whose answers
 * the tests choose. The handler under test comes from UpdateDownloadHandler::Create. SetUp skips
 * the test when nginx is missing, and TearDown disposes the handler before it releases the servers
 * and the trust variable. Send, Get and ReadBody block on each asynchronous step, and NewTask
 * finds the data task that a send puts in flight by comparing InflightTasks before and after.
 */
#include "tests/Quillnote.Html.Mac.Installer/transport/TransportFixture.h"

#include "Quillnote.Html.Mac.Installer/transport/UpdateDownloadHandler.h"
#include "platform/http/HttpContent.h"
#include "tests/support/Eventually.h"

#include <algorithm>
#include <fstream>

namespace Quillnote::Html::Mac::Testing {

using namespace Platform::Runtime;
using Platform::Http::HttpMethod;
using Platform::Http::HttpRequestMessage;
using Quillnote::Testing::Await;
using Quillnote::Testing::Eventually;
using Quillnote::Testing::NginxServer;
using Quillnote::Testing::PeerProcess;

void TransportTest::SetUp() {
    // The skip leaves every member null, which is why TearDown checks handler_ before disposing
    // it.
    if (!PeerProcess::Installed("nginx")) GTEST_SKIP() << "nginx is not installed (scripts/install-deps.sh)";
    authority_ = std::make_unique<Quillnote::Testing::TestCertificateAuthority>("Quillnote Transport Test CA");
    nginx_ = std::make_unique<NginxServer>(NginxOptions());
    // The authority's certificate is written into nginx's folder, and SSL_CERT_FILE points at it
    // before the handler is created.
    auto bundle = nginx_->Folder() / "trusted-authorities.pem";
    std::ofstream(bundle) << authority_->CertificatePem();
    trust_ = std::make_unique<ScopedVariable>("SSL_CERT_FILE", bundle.string());
    server_ = std::make_unique<Quillnote::Testing::TestHttpServer>();
    // The result is null if Create returns a handler of another type.
    handler_ = std::dynamic_pointer_cast<UrlSessionHandler>(UpdateDownloadHandler::Create());
}

NginxServer::Options TransportTest::NginxOptions() const { return NginxServer::Options::IssuedBy(*authority_); }

void TransportTest::TearDown() {
    // The handler is disposed while the servers still exist; after that the members are released
    // in reverse order of creation.
    if (handler_) handler_->Dispose();
    handler_.reset();
    server_.reset();
    nginx_.reset();
    trust_.reset();
}

TransportTest::Response TransportTest::Send(std::shared_ptr<HttpRequestMessage> request, CancellationToken token) {
    return Await(handler_->SendAsync(std::move(request), token));
}

TransportTest::Response TransportTest::Get(const std::string& url, CancellationToken token) {
    return Send(std::make_shared<HttpRequestMessage>(HttpMethod::Get(), url), token);
}

std::string TransportTest::ReadBody(const Response& response) {
    auto stream = Await(response->Content()->ReadAsStreamAsync());
    std::string body;
    std::vector<uint8_t> buffer(8192);
    for (;;) {
        int n = Await(stream->ReadAsync(buffer.data(), 8192, {}));
        // A read of 0 marks the end of the body.
        if (n <= 0) return body;
        body.append(buffer.begin(), buffer.begin() + n);
    }
}

std::optional<std::string> TransportTest::HeaderValue(const Response& response, const std::string& name) {
    std::vector<std::string> values;
    if (response->Headers().TryGetValues(name, values) || response->Content()->Headers().TryGetValues(name, values))
        return values.size() == 1 ? values.front() : "<" + std::to_string(values.size()) + " values>";
    return std::nullopt;
}

std::shared_ptr<Platform::Foundation::NSURLSessionDataTask> TransportTest::NewTask(UrlSessionHandler& handler,
                                                                                  const std::function<void()>& send) {
    // A snapshot taken before the send; any task not in it is new. If several tasks appear, the
    // last one found is kept.
    auto before = handler.InflightTasks();
    send();
    std::shared_ptr<Platform::Foundation::NSURLSessionDataTask> added;
    Eventually([&] {
        for (const auto& task : handler.InflightTasks())
            if (std::find(before.begin(), before.end(), task) == before.end()) added = task;
        return added != nullptr;
    });
    // The result of Eventually is not checked; this expectation reports the case where no new task
    // appeared.
    EXPECT_NE(added, nullptr) << "no request went in flight";
    return added;
}

}  // namespace Quillnote::Html::Mac::Testing

#include "tests/platform/sentry/IngestServer.h"

#include "tests/support/ContentEncoder.h"
#include "tests/support/TestCertificateAuthority.h"

#include <fstream>

namespace Platform::Sentry::Testing {

using Quillnote::Testing::ContentEncoder;
using Quillnote::Testing::TestCertificateAuthority;
using Quillnote::Testing::TestHttpServer;
using Quillnote::Testing::TestResponse;

IngestServer::IngestServer(bool tls) : tls_(tls) {
    TestHttpServer::Options options;
    if (tls_) {
        TestCertificateAuthority authority("Ingest Test CA");
        options.Certificate = authority.Issue({}, {"127.0.0.1"});
        // emplace creates the temporary folder only on the TLS path, so a plain server never makes
        // one.
        certificatePath_ = folder_.emplace() / "authority.pem";
        std::ofstream(certificatePath_) << authority.CertificatePem();
    }
    server_ = std::make_unique<TestHttpServer>(options);
    // Installing the default Reply means a server that is never given one still answers 200 with
    // its JSON body.
    SetReply(Reply{});
}

std::string IngestServer::Dsn(const std::string& key, const std::string& project) const {
    return std::string(tls_ ? "https" : "http") + "://" + key + "@127.0.0.1:" + std::to_string(Port()) + "/" + project;
}

void IngestServer::SetReply(const Reply& reply) {
    auto response = TestResponse::WithStatus(reply.Status, TestResponse::StandardReason(reply.Status));
    response.Headers = reply.Headers;
    // The encoding header is added only for a non-empty Encoding, after the caller's own headers.
    if (!reply.Encoding.empty()) response.Headers.emplace_back("Content-Encoding", reply.Encoding);
    response.Headers.emplace_back("Content-Type", "application/json");
    response.Body = std::make_shared<const std::string>(ContentEncoder::Encode(reply.Body, reply.Encoding));
    // Silent becomes a negative delay before headers, which the Reply declares as read but never
    // answered.
    if (reply.Silent) response.DelayBeforeHeaders = std::chrono::milliseconds(-1);
    // The lambda holds its own copy of the response, so a later SetReply replaces it whole. The
    // encoded body is shared behind the pointer rather than encoded again per request.
    server_->SetFallback([response](const TestRequest&) { return response; });
}

}  // namespace Platform::Sentry::Testing

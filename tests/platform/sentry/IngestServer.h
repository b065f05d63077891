#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/TestHttpServer.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Sentry::Testing {

using Quillnote::Testing::TestRequest;

// A local ingest endpoint on 127.0.0.1 (HTTP, or HTTPS with a certificate for 127.0.0.1
// from a throw-away authority) on the test HTTP server: it records every request, its body
// decoded, and answers every one as told.
class IngestServer {
public:
    struct Reply {
        int Status = 200;
        std::vector<std::pair<std::string, std::string>> Headers;
        std::string Body = R"({"id":"0"})";
        std::string Encoding;  // "", "gzip", "deflate" or "br": the body is sent encoded so
        bool Silent = false;   // read the request, never answer (the connection stays open)
    };

    explicit IngestServer(bool tls = false);

    unsigned short Port() const { return static_cast<unsigned short>(server_->Port()); }
    // With TLS: a PEM file holding the authority's certificate, to trust the server.
    std::string CertificatePath() const { return certificatePath_; }
    std::string Url(const std::string& path) const { return server_->Url(path); }
    // http://KEY@127.0.0.1:PORT/PROJECT
    std::string Dsn(const std::string& key = "0123456789abcdef0123456789abcdef",
                    const std::string& project = "42") const;

    void SetReply(const Reply& reply);
    std::vector<TestRequest> Requests() const { return server_->Requests(); }
    std::size_t RequestCount() const { return server_->RequestCount(); }
    // True once at least count requests have arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
        return server_->WaitForRequests(count, timeout);
    }

    // A loopback port on which nothing listens (it was free a moment ago).
    static unsigned short UnusedPort() { return Quillnote::Testing::TestHttpServer::UnusedPort(); }

private:
    bool tls_;
    std::optional<Quillnote::Testing::TempFolder> folder_;  // with TLS: holds the authority's certificate
    std::string certificatePath_;
    std::unique_ptr<Quillnote::Testing::TestHttpServer> server_;
};

}  // namespace Platform::Sentry::Testing

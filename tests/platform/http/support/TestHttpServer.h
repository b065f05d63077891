#pragma once

#include "tests/platform/http/support/TestCertificateAuthority.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Http::Testing {

// What the test server answers to one request, faults included. The status line and the
// headers are written as given (an empty reason gives "HTTP/1.1 599 " and nothing more).
struct TestResponse {
    int Status = 200;
    std::string Reason = "OK";
    std::string Version = "HTTP/1.1";
    std::vector<std::pair<std::string, std::string>> Headers;
    std::shared_ptr<const std::string> Body = std::make_shared<const std::string>();
    // Content-Length from the body's size (unless Headers name one themselves).
    bool AnnounceLength = true;
    bool Chunked = false;
    // Close the connection once the response is written, announced by "Connection: close".
    bool Close = false;
    // Close the connection once the response is written, without announcing it.
    bool CloseQuietly = false;
    // Wait before the status line; negative: never answer.
    std::chrono::milliseconds DelayBeforeHeaders{0};
    // Go silent, connection open, after this many body bytes.
    std::optional<std::size_t> StallAfter;
    // Close the connection after this many body bytes.
    std::optional<std::size_t> DropAfter;
    std::size_t WriteSize = 64 * 1024;
    std::chrono::milliseconds DelayBetweenWrites{0};

    static TestResponse Ok(std::string body);
    static TestResponse WithStatus(int status, std::string reason);
};

struct TestRequest {
    std::string Method;
    std::string Target;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    int Connection = 0;

    // The first value of the header (names compared ignoring case), or empty.
    std::string Header(const std::string& name) const;
};

// An HTTP/1.1 server on 127.0.0.1 (unless told another address) with an ephemeral port, in this process, on a thread of its
// own (Boost.Beast parses the requests). Keeps connections alive unless told otherwise,
// answers each target from its routes (404 "Not Found" for others), and records what it got.
class TestHttpServer {
public:
    struct Options {
        // TLS with this certificate (chain and key).
        std::optional<TestCertificateAuthority::Issued> Certificate = std::nullopt;
        // Accept connections and never read or write on them.
        bool Silent = false;
        // The address to listen on ("::" takes IPv4 connections too).
        std::string Address = "127.0.0.1";

        // TLS with a certificate of the authority for the names and addresses.
        static Options Tls(const TestCertificateAuthority& authority, const std::vector<std::string>& names,
                           const std::vector<std::string>& addresses = {});
    };

    TestHttpServer();
    explicit TestHttpServer(Options options);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:<port>" + path ("https" with a certificate).
    std::string Url(const std::string& path = "", const std::string& host = "127.0.0.1") const;

    void Route(const std::string& target, TestResponse response);
    void Route(const std::string& target, std::function<TestResponse(const TestRequest&)> handler);

    int RequestCount(const std::string& target) const;
    std::vector<TestRequest> Requests() const;
    int ConnectionCount() const;
    // Connections the server has seen closed by the client.
    int ClosedByClientCount() const;

    // Closes every connection and stops the thread; the destructor does it too.
    void Stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Platform::Http::Testing

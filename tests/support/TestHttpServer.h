#pragma once

#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestRequest.h"
#include "tests/support/TestResponse.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// An HTTP/1.1 server (HTTPS with a certificate) on a loopback address, in this process, on a
// thread of its own; Boost.Beast parses the requests. It answers each target from its routes
// (the fallback for the others: 404 "Not Found" unless set), delivers each answer with the
// faults it carries (TestFaults), keeps connections alive while the client does, and records
// every request, its body decoded, for the test to read. Thread-safe.
class TestHttpServer {
public:
    using Handler = std::function<TestResponse(const TestRequest&)>;

    struct Options {
        std::string Address = "127.0.0.1";  // "::" takes IPv4 connections too
        unsigned short Port = 0;  // 0: a free one
        // TLS (1.2 and 1.3) with this certificate.
        std::optional<TestCertificateAuthority::Issued> Certificate = std::nullopt;
        // Accept connections and never read or write on them (no TLS handshake either).
        bool Silent = false;

        // TLS with a server certificate of the authority for the names and addresses.
        static Options Tls(const TestCertificateAuthority& authority, const std::vector<std::string>& names,
                           const std::vector<std::string>& addresses = {});
    };

    TestHttpServer();
    // Listens at once; std::runtime_error when the address and port cannot be had.
    explicit TestHttpServer(Options options);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    const std::string& Address() const;
    int Port() const;
    // "http://<host>:<port>" + path ("https" with a certificate); the host is the address unless
    // another name for it is given.
    std::string Url(const std::string& path = "", const std::string& host = "") const;

    // The answer for a target (path and query, exactly as sent).
    void Route(const std::string& target, TestResponse response);
    void Route(const std::string& target, Handler handler);
    // The answer for every target without a route. A handler that throws ends the connection.
    void SetFallback(Handler handler);

    std::vector<TestRequest> Requests() const;
    std::size_t RequestCount() const;
    int RequestCount(const std::string& target) const;
    // True once at least count requests have arrived, false when the limit passes first.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
    int ConnectionCount() const;
    // Connections the server has seen closed by the client.
    int ClosedByClientCount() const;

    // Stops or starts listening on the same address and port (connections made stay as they
    // are); while it does not listen, connecting is refused.
    void SetListening(bool listening);
    // Closes every connection and stops the thread; the destructor does it too.
    void Stop();

    // A port of the address on which nothing listens (it was free a moment ago).
    static unsigned short UnusedPort(const std::string& address = "127.0.0.1");

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Quillnote::Testing

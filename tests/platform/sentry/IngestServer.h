#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::Sentry::Testing {

// A local ingest endpoint on 127.0.0.1 (HTTP, or HTTPS with a certificate for 127.0.0.1
// from a throw-away authority; keep-alive). Records every request with its body
// gzip-decoded, and answers as told.
class IngestServer {
public:
    struct Reply {
        int Status = 200;
        std::vector<std::pair<std::string, std::string>> Headers;
        std::string Body = R"({"id":"0"})";
        std::string Encoding;  // "", "gzip", "deflate" or "br": the body is sent encoded so
        bool Silent = false;   // read the request, never answer (the connection stays open)
    };

    struct Request {
        std::string Method;
        std::string Target;
        std::map<std::string, std::string> Headers;  // lower-case names
        std::string Body;                            // gunzipped when sent with Content-Encoding: gzip
        std::string Header(const std::string& name) const {
            auto it = Headers.find(name);
            return it == Headers.end() ? std::string{} : it->second;
        }
    };

    explicit IngestServer(bool tls = false);
    ~IngestServer();
    IngestServer(const IngestServer&) = delete;
    IngestServer& operator=(const IngestServer&) = delete;

    unsigned short Port() const { return port_; }
    // With TLS: a PEM file holding the authority's certificate, to trust the server.
    const std::string& CertificatePath() const { return certificatePath_; }
    std::string Url(const std::string& path) const;
    // http://KEY@127.0.0.1:PORT/PROJECT
    std::string Dsn(const std::string& key = "0123456789abcdef0123456789abcdef",
                    const std::string& project = "42") const;

    void SetReply(Reply reply);
    std::vector<Request> Requests() const;
    std::size_t RequestCount() const;
    // True once at least count requests have arrived.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // A loopback port on which nothing listens (it was free a moment ago).
    static unsigned short UnusedPort();

    // Test helpers for the codings on the wire.
    static std::string Gunzip(const std::string& data);
    static std::string Encode(const std::string& data, const std::string& encoding);

private:
    struct Impl;
    friend struct Impl;
    void Record(Request request);
    Reply CurrentReply() const;

    std::unique_ptr<Impl> impl_;
    unsigned short port_ = 0;
    bool tls_ = false;
    std::string certificateFolder_;
    std::string certificatePath_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    Reply reply_;
    std::thread thread_;
};

}  // namespace Platform::Sentry::Testing

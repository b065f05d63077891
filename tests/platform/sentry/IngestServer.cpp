#include "tests/platform/sentry/IngestServer.h"

#include "platform/runtime/Files.h"
#include "platform/runtime/Path.h"
#include "platform/sentry/Gzip.h"
#include "tests/platform/http/support/TestCertificateAuthority.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Platform::Sentry::Testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Platform::Http::Testing::TestCertificateAuthority;
using Platform::Runtime::Files;
using Platform::Runtime::Path;

namespace {
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

struct IngestServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<ssl::context> tls;
    std::vector<std::shared_ptr<void>> parked;  // connections of silent replies

    void Accept(IngestServer* server) {
        acceptor.async_accept([this, server](beast::error_code error, tcp::socket socket) {
            if (error) return;
            if (tls) {
                auto stream = std::make_shared<ssl::stream<tcp::socket>>(std::move(socket), *tls);
                stream->async_handshake(ssl::stream_base::server, [this, server, stream](beast::error_code handshakeError) {
                    if (!handshakeError) Serve(server, stream);
                });
            } else {
                Serve(server, std::make_shared<tcp::socket>(std::move(socket)));
            }
            Accept(server);
        });
    }

    template <typename Stream>
    void Serve(IngestServer* server, std::shared_ptr<Stream> socket) {
        auto buffer = std::make_shared<beast::flat_buffer>();
        auto request = std::make_shared<http::request<http::string_body>>();
        http::async_read(*socket, *buffer, *request,
                         [this, server, socket, buffer, request](beast::error_code error, std::size_t) {
                             if (error) return;
                             Request recorded;
                             recorded.Method = std::string(request->method_string());
                             recorded.Target = std::string(request->target());
                             for (const auto& field : *request)
                                 recorded.Headers[Lower(std::string(field.name_string()))] = std::string(field.value());
                             recorded.Body = recorded.Header("content-encoding") == "gzip" ? Gunzip(request->body())
                                                                                           : request->body();
                             Reply reply = server->CurrentReply();
                             server->Record(std::move(recorded));
                             if (reply.Silent) {
                                 parked.push_back(socket);
                                 return;
                             }
                             auto response = std::make_shared<http::response<http::string_body>>(
                                 static_cast<http::status>(reply.Status), request->version());
                             for (const auto& [name, value] : reply.Headers) response->set(name, value);
                             if (!reply.Encoding.empty()) response->set(http::field::content_encoding, reply.Encoding);
                             response->set(http::field::content_type, "application/json");
                             response->body() = Encode(reply.Body, reply.Encoding);
                             response->keep_alive(request->keep_alive());
                             response->prepare_payload();
                             http::async_write(*socket, *response,
                                               [this, server, socket, response](beast::error_code writeError, std::size_t) {
                                                   if (!writeError && response->keep_alive()) Serve(server, socket);
                                               });
                         });
    }
};

IngestServer::IngestServer(bool tls) : impl_(std::make_unique<Impl>()), tls_(tls) {
    if (tls_) {
        TestCertificateAuthority authority("Ingest Test CA");
        TestCertificateAuthority::Issued issued = authority.Issue({}, {"127.0.0.1"});
        certificateFolder_ = Files::CreatePrivateTempDirectory("ingest-server-");
        certificatePath_ = Path::Combine(certificateFolder_, "authority.pem");
        Files::WriteAllText(certificatePath_, authority.CertificatePem());
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(issued.ChainPem));
        impl_->tls->use_private_key(asio::buffer(issued.PrivateKeyPem), ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->Accept(this);
    thread_ = std::thread([this] { impl_->io.run(); });
}

IngestServer::~IngestServer() {
    impl_->io.stop();
    thread_.join();
    try {
        if (!certificateFolder_.empty()) Files::DeleteDirectory(certificateFolder_);
    } catch (const std::exception&) {
        // Left behind in the temporary folder.
    }
}

std::string IngestServer::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string IngestServer::Dsn(const std::string& key, const std::string& project) const {
    return std::string(tls_ ? "https" : "http") + "://" + key + "@127.0.0.1:" + std::to_string(port_) + "/" + project;
}

void IngestServer::SetReply(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

IngestServer::Reply IngestServer::CurrentReply() const {
    std::lock_guard lock(mutex_);
    return reply_;
}

void IngestServer::Record(Request request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    arrived_.notify_all();
}

std::vector<IngestServer::Request> IngestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t IngestServer::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool IngestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

unsigned short IngestServer::UnusedPort() {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

std::string IngestServer::Gunzip(const std::string& data) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string output;
    char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        output.append(chunk, sizeof chunk - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return "<not gzip>";
    return output;
}

std::string IngestServer::Encode(const std::string& data, const std::string& encoding) {
    if (encoding.empty()) return data;
    if (encoding == "gzip") return Gzip::Compress(data);
    if (encoding == "deflate") {  // the zlib format, as HTTP's "deflate" means
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::string output(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(output.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
            throw std::runtime_error("compress2");
        output.resize(size);
        return output;
    }
    if (encoding == "br") {
        std::string output(BrotliEncoderMaxCompressedSize(data.size()), '\0');
        std::size_t size = output.size();
        if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                                   reinterpret_cast<const uint8_t*>(data.data()), &size,
                                   reinterpret_cast<uint8_t*>(output.data())))
            throw std::runtime_error("BrotliEncoderCompress");
        output.resize(size);
        return output;
    }
    throw std::invalid_argument("unknown encoding " + encoding);
}

}  // namespace Platform::Sentry::Testing

/*
 * Runs an HTTP server on one io_context thread. An acceptor hands each socket to a Session, or
 * parks it when Silent. Each Session reads requests with Beast's parser, records them, looks up
 * the route, and writes the scripted response by hand, so delays, stalls, drops, chunking and odd
 * headers can be produced. Callback-only state lives on the I/O thread without locks, while
 * routes, recorded requests and counters are shared with the test thread under Impl's mutex. Stop
 * posts the shutdown onto the I/O thread and joins it.
 */
#include "tests/platform/http/support/TestHttpServer.h"

#include "platform/runtime/Text.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Platform::Http::Testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Platform::Runtime::Text;

namespace {

// Chunk sizes in chunked encoding are hexadecimal: 8192 gives "2000".
std::string Hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

}  // namespace

TestResponse TestResponse::Ok(std::string body) {
    TestResponse response;
    response.Body = std::make_shared<const std::string>(std::move(body));
    return response;
}

TestResponse TestResponse::WithStatus(int status, std::string reason) {
    TestResponse response;
    response.Status = status;
    response.Reason = std::move(reason);
    return response;
}

std::string TestRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (Text::EqualsIgnoringCase(key, name)) return value;
    return {};
}

class Session;

struct TestHttpServer::Impl {
    explicit Impl(Options options) : options(std::move(options)), acceptor(io) {}

    Options options;
    asio::io_context io;
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor;
    std::thread thread;
    int port = 0;
    bool stopped = false;  // I/O thread
    std::set<std::shared_ptr<Session>> sessions;  // I/O thread
    std::vector<std::shared_ptr<tcp::socket>> silent;  // I/O thread

    // Guards the four members below, which the test thread reads and writes while the I/O thread
    // runs.
    mutable std::mutex mutex;
    std::map<std::string, std::function<TestResponse(const TestRequest&)>> routes;
    std::vector<TestRequest> requests;
    int connections = 0;
    int closedByClient = 0;

    void Accept();
    // Returns a copy of the handler, so the handler runs outside the lock and a Route call made
    // from inside it does not deadlock.
    std::function<TestResponse(const TestRequest&)> RouteFor(const std::string& target) const {
        std::lock_guard lock(mutex);
        auto found = routes.find(target);
        if (found != routes.end()) return found->second;
        return [](const TestRequest&) { return TestResponse::WithStatus(404, "Not Found"); };
    }
};

// One connection: reads requests and writes the scripted responses.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The socket is wrapped in a TLS stream when the server has a TLS context, else kept plain;
    // exactly one of the two optionals is set.
    Session(TestHttpServer::Impl& server, tcp::socket socket, int id) : server_(server), id_(id), timer_(server.io) {
        if (server.tls)
            tls_.emplace(std::move(socket), *server.tls);
        else
            plain_.emplace(std::move(socket));
    }

    void Start() {
        // Each callback holds a shared pointer to the session, so the session lives until its last
        // pending operation finishes, even after End removes it from the set.
        auto self = shared_from_this();
        if (tls_) {
            tls_->async_handshake(asio::ssl::stream_base::server, [self](beast::error_code error) {
                // A failed handshake ends the connection without counting it as a client close.
                if (error) return self->End(false);
                self->ReadRequest();
            });
        } else {
            ReadRequest();
        }
    }

    // Errors are ignored because the socket may already be closed; cancelling the timer ends a
    // pending delay with an error, so nothing more is written.
    void Close() {
        beast::error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_both, ignored);
        Socket().close(ignored);
        timer_.cancel();
    }

private:
    // Returns the TCP socket under either stream, for shutdown and close.
    tcp::socket& Socket() { return tls_ ? tls_->next_layer() : *plain_; }

    // Calls f with whichever stream is in use, so each read and write is written once, as a
    // generic lambda that serves both.
    template <typename F>
    void Visit(F&& f) {
        if (tls_)
            f(*tls_);
        else
            f(*plain_);
    }

    void End(bool byClient) {
        // stopped is read without the mutex because only the I/O thread writes it, and this runs
        // on that thread.
        if (byClient && !server_.stopped) {
            std::lock_guard lock(server_.mutex);
            ++server_.closedByClient;
        }
        Close();
        // Drops the set's reference; pending callbacks keep the session alive until they run.
        server_.sessions.erase(shared_from_this());
    }

    void ReadRequest() {
        // A fresh parser per request, since a Beast parser handles one message; buffer_ persists,
        // so any bytes of a pipelined next request are kept.
        parser_.emplace();
        // Allows bodies up to 64 MiB; a larger body fails the read and ends the connection.
        parser_->body_limit(64 * 1024 * 1024);
        auto self = shared_from_this();
        Visit([&](auto& stream) {
            http::async_read(stream, buffer_, *parser_, [self](beast::error_code error, std::size_t) {
                // Any read error, including a client closing between requests, ends the session.
                // It counts as a client close unless the server is stopping.
                if (error) return self->End(!self->server_.stopped);
                self->OnRequest();
            });
        });
    }

    void OnRequest() {
        auto& message = parser_->get();
        TestRequest request;
        request.Method = std::string(message.method_string());
        request.Target = std::string(message.target());
        for (const auto& field : message) request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.Body = message.body();
        request.Connection = id_;
        // A HEAD response gets headers only: the completion of WriteHead skips the body.
        head_ = message.method() == http::verb::head;
        {
            // Recorded before the handler runs, so a test sees the request even if the answer
            // never comes.
            std::lock_guard lock(server_.mutex);
            server_.requests.push_back(request);
        }
        // The handler runs on the I/O thread, so a slow handler holds up every connection.
        response_ = server_.RouteFor(request.Target)(request);
        // A negative delay sends no answer and only watches for the client leaving. Zero writes at
        // once. A positive delay waits on the timer; if Close cancels it, nothing is written.
        if (response_.DelayBeforeHeaders.count() < 0) return Watch();
        if (response_.DelayBeforeHeaders.count() == 0) return WriteHead();
        auto self = shared_from_this();
        timer_.expires_after(response_.DelayBeforeHeaders);
        timer_.async_wait([self](beast::error_code error) {
            if (!error) self->WriteHead();
        });
    }

    void WriteHead() {
        const auto& body = *response_.Body;
        // Example: Status 200 with Reason "OK" gives "HTTP/1.1 200 OK\r\n".
        head_text_ = response_.Version + " " + std::to_string(response_.Status) + " " + response_.Reason + "\r\n";
        bool namesLength = false;
        for (const auto& [name, value] : response_.Headers) {
            head_text_ += name + ": " + value + "\r\n";
            // A Content-Length given in Headers suppresses the computed one, so a test can
            // announce a length that does not match the body.
            namesLength = namesLength || Text::EqualsIgnoringCase(name, "Content-Length");
        }
        // Chunked takes precedence over AnnounceLength; with neither set, the body length goes
        // unannounced.
        if (response_.Chunked)
            head_text_ += "Transfer-Encoding: chunked\r\n";
        else if (response_.AnnounceLength && !namesLength)
            head_text_ += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (response_.Close) head_text_ += "Connection: close\r\n";
        head_text_ += "\r\n";
        // written_ counts the body bytes sent and restarts for each response.
        written_ = 0;
        auto self = shared_from_this();
        Visit([&](auto& stream) {
            asio::async_write(stream, asio::buffer(head_text_), [self](beast::error_code error, std::size_t) {
                // A failed write is taken as the client having gone away.
                if (error) return self->End(true);
                if (self->head_) return self->Finish();
                self->WriteBody();
            });
        });
    }

    void WriteBody() {
        const auto& body = *response_.Body;
        // The body is written up to the smallest of its size, StallAfter and DropAfter. Example: a
        // 100000-byte body with DropAfter 70000 and WriteSize 65536 writes 65536 bytes, then 4464,
        // then closes.
        std::size_t limit = body.size();
        if (response_.StallAfter) limit = std::min(limit, *response_.StallAfter);
        if (response_.DropAfter) limit = std::min(limit, *response_.DropAfter);
        if (written_ >= limit) {
            // Drop wins over stall when both cut the body short. A limit at or past the body's
            // size acts as no limit, and the response completes.
            if (response_.DropAfter && *response_.DropAfter < body.size()) return End(false);
            if (response_.StallAfter && *response_.StallAfter < body.size()) return Watch();
            // The zero-size last chunk ends a chunked body.
            if (response_.Chunked) {
                auto self = shared_from_this();
                Visit([&](auto& stream) {
                    asio::async_write(stream, asio::buffer("0\r\n\r\n", 5), [self](beast::error_code error, std::size_t) {
                        if (error) return self->End(true);
                        self->Finish();
                    });
                });
                return;
            }
            return Finish();
        }
        // In chunked mode each write is one chunk: the size line, the data and a CRLF, sent as one
        // buffer sequence. chunk_head_ is a member so it outlives the asynchronous write.
        std::size_t count = std::min(response_.WriteSize, limit - written_);
        std::vector<asio::const_buffer> buffers;
        if (response_.Chunked) {
            chunk_head_ = Hex(count) + "\r\n";
            buffers.emplace_back(asio::buffer(chunk_head_));
        }
        buffers.emplace_back(asio::buffer(body.data() + written_, count));
        if (response_.Chunked) buffers.emplace_back(asio::buffer("\r\n", 2));
        auto self = shared_from_this();
        Visit([&](auto& stream) {
            asio::async_write(stream, buffers, [self, count](beast::error_code error, std::size_t) {
                if (error) return self->End(true);
                self->written_ += count;
                // Sends the next slice right away, or after DelayBetweenWrites; a cancelled timer
                // ends the sequence.
                if (self->response_.DelayBetweenWrites.count() == 0) return self->WriteBody();
                self->timer_.expires_after(self->response_.DelayBetweenWrites);
                self->timer_.async_wait([self](beast::error_code timerError) {
                    if (!timerError) self->WriteBody();
                });
            });
        });
    }

    void Finish() {
        // Close, CloseQuietly and HTTP/1.0 end the connection after one response; otherwise the
        // connection stays open for the next request.
        if (response_.Close || response_.CloseQuietly || response_.Version == "HTTP/1.0") return End(false);
        ReadRequest();
    }

    // Silent, but notices when the client goes away.
    void Watch() {
        auto self = shared_from_this();
        Visit([&](auto& stream) {
            // watch_ only absorbs whatever the client sends; only an error or end of stream
            // matters here.
            stream.async_read_some(asio::buffer(watch_), [self](beast::error_code error, std::size_t) {
                if (error) return self->End(!self->server_.stopped);
                self->Watch();
            });
        });
    }

    TestHttpServer::Impl& server_;
    int id_;
    asio::steady_timer timer_;
    std::optional<tcp::socket> plain_;
    std::optional<asio::ssl::stream<tcp::socket>> tls_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    TestResponse response_;
    bool head_ = false;
    std::string head_text_;
    std::string chunk_head_;
    std::size_t written_ = 0;
    char watch_[256];
};

// Re-arms itself after each connection until the acceptor fails or the server is stopping.
// Connection ids start at 1, and silent connections take ids too.
void TestHttpServer::Impl::Accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (error || stopped) return;
        int id;
        {
            std::lock_guard lock(mutex);
            id = ++connections;
        }
        // Silent sockets stay open, never read or written, until Stop closes them.
        if (options.Silent) {
            silent.push_back(std::make_shared<tcp::socket>(std::move(socket)));
        } else {
            auto session = std::make_shared<Session>(*this, std::move(socket), id);
            sessions.insert(session);
            session->Start();
        }
        Accept();
    });
}

TestHttpServer::Options TestHttpServer::Options::Tls(const TestCertificateAuthority& authority,
                                                     const std::vector<std::string>& names,
                                                     const std::vector<std::string>& addresses) {
    Options options;
    options.Certificate = authority.Issue(names, addresses);
    return options;
}

TestHttpServer::TestHttpServer() : TestHttpServer(Options{}) {}

// The TLS context loads the chain, then the key.
TestHttpServer::TestHttpServer(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
    if (impl_->options.Certificate) {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        const auto& certificate = *impl_->options.Certificate;
        impl_->tls->use_certificate_chain(asio::buffer(certificate.ChainPem));
        impl_->tls->use_private_key(asio::buffer(certificate.PrivateKeyPem), asio::ssl::context::pem);
    }
    // Port 0 lets the system pick a free port, which is read back after listen.
    tcp::endpoint endpoint(asio::ip::make_address(impl_->options.Address), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, so io.run has work and does not return
    // at once.
    impl_->Accept();
    // The thread holds its own shared pointer to Impl.
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

TestHttpServer::~TestHttpServer() { Stop(); }

int TestHttpServer::Port() const { return impl_->port; }

// The host only shapes the URL; the server listens on its Options address regardless.
std::string TestHttpServer::Url(const std::string& path, const std::string& host) const {
    return std::string(impl_->tls ? "https" : "http") + "://" + host + ":" + std::to_string(impl_->port) + path;
}

void TestHttpServer::Route(const std::string& target, TestResponse response) {
    // The response is copied into the handler, so every request to the target gets the same
    // response, with its body shared.
    Route(target, [response](const TestRequest&) { return response; });
}

void TestHttpServer::Route(const std::string& target, std::function<TestResponse(const TestRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    // Replaces any earlier route for the same target; the lock lets tests call this while the
    // server runs.
    impl_->routes[target] = std::move(handler);
}

int TestHttpServer::RequestCount(const std::string& target) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                          [&](const TestRequest& request) { return request.Target == target; }));
}

std::vector<TestRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

int TestHttpServer::ConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

int TestHttpServer::ClosedByClientCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closedByClient;
}

void TestHttpServer::Stop() {
    // A second Stop, or the destructor after Stop, finds the thread already joined and returns.
    if (!impl_->thread.joinable()) return;
    // Runs on the I/O thread, since the acceptor, the sessions and the silent sockets are only
    // touched there.
    asio::post(impl_->io, [impl = impl_.get()] {
        impl->stopped = true;
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        // The set is moved out so the loop holds the sessions while closing them, and later End
        // calls erase from an empty set.
        auto sessions = std::move(impl->sessions);
        for (const auto& session : sessions) session->Close();
        for (const auto& socket : impl->silent) socket->close(ignored);
        impl->silent.clear();
    });
    // Closed sockets end every pending operation, so the loop runs out of work.
    impl_->thread.join();
}

}  // namespace Platform::Http::Testing

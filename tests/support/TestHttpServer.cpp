/*
 * Runs an HTTP/1.x server for tests on one Boost.Asio io_context driven by its own thread, with
 * one coroutine per connection. The acceptor, the stopping flag, the sessions and the silent
 * sockets are touched only on the I/O thread, so the public methods that change them post work
 * there. Routes, the fallback, the recorded requests and the counters sit under mutex for the test
 * thread. Each Session parses a request, records it, asks Answer for a TestResponse and writes it
 * with the faults it names. Stop posts a shutdown of everything pending, then joins the thread.
 */
#include "tests/support/TestHttpServer.h"

#include "tests/support/ContentDecoder.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace Quillnote::Testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// as_tuple makes each awaited operation return its error code in a tuple instead of throwing, so
// every failure below is a plain check.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// An error that escapes a connection or the accept loop ends it, and is told.
void ReportEscaped(std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "test HTTP server: " << e.what() << std::endl;
    }
}

// Chunk sizes in HTTP are bare hex: 300 gives "12c".
std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

class Session;

struct TestHttpServer::Impl {
    explicit Impl(Options options) : options(std::move(options)) {}

    void Listen();
    void StopListening();
    asio::awaitable<void> Accept(std::shared_ptr<tcp::acceptor> acceptor);
    TestResponse Answer(const TestRequest& request) const;
    void Record(const TestRequest& request);
    void CountClosedByClient();

    const Options options;
    asio::io_context io;
    // Keeps the loop running while nothing is pending (no listener, no connection) until Stop.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::optional<asio::ssl::context> tls;
    tcp::endpoint endpoint;  // the port is fixed once the first listener is bound
    std::thread thread;

    // The I/O thread's.
    std::shared_ptr<tcp::acceptor> acceptor;
    // Set by Stop; after that, read errors are not counted as client closes and SetListening no
    // longer listens again.
    bool stopping = false;
    // Owning references that keep each Session alive until its Run erases it.
    std::set<std::shared_ptr<Session>> sessions;
    // Connections accepted under Options::Silent, held open and never read or written until Stop
    // closes them.
    std::vector<std::shared_ptr<tcp::socket>> silent;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::string, Handler> routes;  // guarded by mutex
    Handler fallback;                       // guarded by mutex
    std::vector<TestRequest> requests;      // guarded by mutex
    // Counts every accepted connection, silent ones included; its value is the newest connection's
    // id.
    int connections = 0;                    // guarded by mutex
    int closedByClient = 0;                 // guarded by mutex
};

// One connection: reads requests and delivers the answers, faults included. The answer is
// written by hand, not by a serializer, because the faults live between its bytes.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The socket moves into either the SSL stream or the plain optional, and Socket() reaches the
    // TCP layer of whichever holds it.
    Session(TestHttpServer::Impl& server, tcp::socket socket, int id) : server_(server), id_(id), timer_(server.io) {
        if (server.tls)
            tls_.emplace(std::move(socket), *server.tls);
        else
            plain_.emplace(std::move(socket));
    }

    asio::awaitable<void> Run() {
        // Holds a reference for the whole coroutine, so erasing the session from sessions at the
        // end cannot destroy it mid-statement.
        auto self = shared_from_this();
        if (tls_) {
            auto [error] = co_await tls_->async_handshake(asio::ssl::stream_base::server, kAwait);
            // A client that only probes or gives up the handshake is normal: nothing to say.
            if (error) {
                // Abort skips close_notify and goes straight to the FIN and close.
                co_await End(*tls_, Ending::Abort);
            } else {
                co_await End(*tls_, co_await Serve(*tls_));
            }
        } else {
            co_await End(*plain_, co_await Serve(*plain_));
        }
        server_.sessions.erase(self);
    }

    // The server stops: every wait and transfer of this connection ends.
    void Close() {
        // closed_ makes a Sleep in progress, or one started later, return false; cancelling the
        // timer and closing the socket make pending waits, reads and writes complete with an
        // error.
        closed_ = true;
        timer_.cancel();
        boost::system::error_code ignored;
        Socket().close(ignored);
    }

private:
    enum class Ending { KeepOpen, Close, Abort };

    tcp::socket& Socket() { return tls_ ? tls_->next_layer() : *plain_; }

    Ending ClientGone() {
        // While stopping, the server's own close makes reads fail, so those failures are not
        // counted as the client's.
        if (!server_.stopping) server_.CountClosedByClient();
        return Ending::Abort;
    }

    // False when the server stopped meanwhile.
    asio::awaitable<bool> Sleep(Clock::duration duration) {
        if (closed_) co_return false;
        timer_.expires_after(duration);
        auto [error] = co_await timer_.async_wait(kAwait);
        // Cancellation completes the wait with operation_aborted; closed_ also catches a wait that
        // had already expired when Close ran.
        co_return !error && !closed_;
    }

    template <class Stream>
    asio::awaitable<bool> Write(Stream& stream, asio::const_buffer data) {
        auto [error, written] = co_await asio::async_write(stream, data, kAwait);
        co_return !error;
    }

    template <class Stream>
    asio::awaitable<Ending> Serve(Stream& stream) {
        // One buffer for the whole connection, because bytes read past one request's end belong to
        // the next, pipelined one.
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            // 64 << 20 caps a request body at 67,108,864 bytes; a larger body fails the read and
            // the connection ends through ClientGone.
            parser.body_limit(64u << 20);
            auto [headError, headRead] = co_await http::async_read_header(stream, buffer, parser, kAwait);
            if (headError) co_return ClientGone();
            // The interim answer goes out before the body is read, since such a client may hold
            // the body back until it sees it.
            if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
                static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                if (!co_await Write(stream, asio::buffer(goOn))) co_return ClientGone();
            }
            if (!parser.is_done()) {
                auto [bodyError, bodyRead] = co_await http::async_read(stream, buffer, parser, kAwait);
                if (bodyError) co_return ClientGone();
            }
            auto message = parser.release();
            TestRequest request;
            request.Method = std::string(message.method_string());
            request.Target = std::string(message.target());
            for (const auto& field : message)
                request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            request.Body = std::move(message.body());
            request.DecodedBody = request.Body;
            if (auto coding = request.Header("Content-Encoding"); !coding.empty()) {
                try {
                    request.DecodedBody = ContentDecoder::Decode(coding, request.Body);
                } catch (const std::exception&) {
                    // Kept as sent.
                }
            }
            request.Connection = id_;
            // Recorded before the handler runs, so WaitForRequests sees a request even when its
            // handler blocks or throws.
            server_.Record(request);

            TestResponse response;
            try {
                response = server_.Answer(request);
            } catch (const std::exception& e) {
                std::cerr << "test HTTP server: " << request.Method << " " << request.Target << ": " << e.what()
                          << std::endl;
                // A throwing handler gets no answer, and the connection ends without close_notify.
                co_return Ending::Abort;
            }
            // The connection is reused only when the client asked for it and the response neither
            // demands a close nor ends its body by closing.
            bool keepAlive = message.keep_alive() && !response.Http10 && !response.Close && !response.CloseQuietly &&
                             response.Framing != TestFaults::BodyFraming::CloseDelimited;
            // HEAD gets the headers of the full answer, its Content-Length included, but no body.
            Ending ending = co_await Deliver(stream, response, message.method() == http::verb::head, keepAlive);
            if (ending != Ending::KeepOpen) co_return ending;
        }
    }

    // Reads until the client goes away; what it sends is not looked at.
    template <class Stream>
    asio::awaitable<Ending> Watch(Stream& stream) {
        // Lets the server stay silent yet notice the client leaving; it returns only when a read
        // fails, which Close also causes.
        char scratch[256];
        for (;;) {
            auto [error, read] = co_await stream.async_read_some(asio::buffer(scratch), kAwait);
            if (error) co_return ClientGone();
        }
    }

    static std::string Head(const TestResponse& response, std::uint64_t size, bool keepAlive) {
        // Version replaces the protocol text as given; otherwise Http10 picks HTTP/1.0.
        std::string version = !response.Version.empty() ? response.Version : response.Http10 ? "HTTP/1.0" : "HTTP/1.1";
        std::string text = version + " " + std::to_string(response.Status) + " " + response.Reason + "\r\n";
        bool namesLength = false;
        for (const auto& [name, value] : response.Headers) {
            text += name + ": " + value + "\r\n";
            // A Content-Length set by the test suppresses the automatic one, so a length that
            // disagrees with the body can be sent.
            namesLength = namesLength || beast::iequals(name, "Content-Length");
        }
        if (response.Framing == TestFaults::BodyFraming::Length) {
            if (!namesLength) text += "Content-Length: " + std::to_string(size) + "\r\n";
        } else if (response.Framing == TestFaults::BodyFraming::Chunked && !response.Http10) {
            text += "Transfer-Encoding: chunked\r\n";
        }
        // With CloseQuietly the header is left out, although keepAlive is false and the connection
        // still closes.
        if (!keepAlive && !response.CloseQuietly) text += "Connection: close\r\n";
        return text + "\r\n";
    }

    template <class Stream>
    asio::awaitable<Ending> Deliver(Stream& stream, const TestResponse& response, bool head, bool keepAlive) {
        // A negative delay hands over to Watch, which holds the connection until a read fails.
        if (response.DelayBeforeHeaders.count() < 0) co_return co_await Watch(stream);
        if (response.DelayBeforeHeaders.count() > 0 && !co_await Sleep(response.DelayBeforeHeaders)) co_return Ending::Abort;

        std::ifstream file;
        // With a BodyFile, the file's size and bytes replace Body's; an unreadable file ends the
        // connection before any header goes out.
        std::uint64_t size = response.Body->size();
        if (!response.BodyFile.empty()) {
            std::error_code error;
            size = std::filesystem::file_size(response.BodyFile, error);
            file.open(response.BodyFile, std::ios::binary);
            if (error || !file) {
                std::cerr << "test HTTP server: cannot read " << response.BodyFile << std::endl;
                co_return Ending::Abort;
            }
        }
        std::string headText = Head(response, size, keepAlive);
        if (!co_await Write(stream, asio::buffer(headText))) co_return ClientGone();
        const Ending done = keepAlive ? Ending::KeepOpen : Ending::Close;
        if (head) co_return done;

        const bool chunked = response.Framing == TestFaults::BodyFraming::Chunked && !response.Http10;
        // UINT64_MAX means no drop, since sent never reaches it; a DropAfter at or past the size
        // is ignored and the whole body goes out.
        const std::uint64_t drop = response.DropAfter && *response.DropAfter < size ? *response.DropAfter : UINT64_MAX;
        // stalled starts true when no stall applies, so the loop skips the stall test; otherwise
        // it flips once StallAfter bytes are out.
        bool stalled = !(response.StallAfter && *response.StallAfter < size);
        // A slow body goes out in twentieths of a second's worth, so the pace stays smooth.
        std::uint64_t piece = std::max<std::size_t>(response.WriteSize, 1);
        // At 1000 bytes per second pieces are 50 bytes, one every 50 ms; at 10 bytes per second
        // the division gives 0, clamped up to 1.
        if (response.BytesPerSecond > 0) piece = std::clamp<std::uint64_t>(response.BytesPerSecond / 20, 1, piece);
        const auto start = Clock::now();
        std::uint64_t sent = 0;
        std::string data;
        for (;;) {
            // Tested before the stall and the end, so DropAfter 0 sends the headers and no body
            // byte.
            if (sent >= drop) co_return Ending::Abort;
            if (!stalled && sent >= *response.StallAfter) {
                stalled = true;
                if (response.StallFor.count() < 0) co_return co_await Watch(stream);
                if (!co_await Sleep(response.StallFor)) co_return Ending::Abort;
            }
            if (sent >= size) break;
            std::uint64_t limit = std::min(size, drop);
            // Pieces stop exactly at the drop and stall points: size 100, DropAfter 30 and
            // WriteSize 64 write 30 bytes, then the next pass aborts.
            if (!stalled) limit = std::min<std::uint64_t>(limit, *response.StallAfter);
            auto count = static_cast<std::size_t>(std::min(piece, limit - sent));
            asio::const_buffer out;
            if (file.is_open()) {
                data.resize(count);
                file.read(data.data(), static_cast<std::streamsize>(count));
                // A file that shrank after its size was taken ends the connection rather than send
                // fewer bytes than the header promised.
                if (static_cast<std::size_t>(file.gcount()) != count) co_return Ending::Abort;
                out = asio::buffer(data);
            } else {
                out = asio::buffer(response.Body->data() + sent, count);
            }
            std::string chunk;
            if (chunked) {
                // Each piece is one chunk, so a drop or stall falls between chunks, and a dropped
                // body lacks the last chunk.
                chunk = Hex(count) + "\r\n" + std::string(static_cast<const char*>(out.data()), count) + "\r\n";
                out = asio::buffer(chunk);
            }
            if (!co_await Write(stream, out)) co_return ClientGone();
            sent += count;
            if (response.BytesPerSecond > 0) {
                // The schedule runs from start, not from each write, so delays do not add up:
                // after 150 bytes at 1000 bytes per second, the next write is due 150 ms after
                // start.
                auto due = start + std::chrono::microseconds(sent * 1'000'000 / response.BytesPerSecond);
                if (due > Clock::now() && !co_await Sleep(due - Clock::now())) co_return Ending::Abort;
            }
        }
        if (chunked) {
            static const std::string last = "0\r\n\r\n";
            if (!co_await Write(stream, asio::buffer(last))) co_return ClientGone();
        }
        co_return done;
    }

    asio::awaitable<void> End(asio::ssl::stream<tcp::socket>& stream, Ending ending) {
        // Only an orderly close sends close_notify; Abort skips it, so a drop looks like a TLS
        // connection cut off.
        if (ending == Ending::Close && !closed_) {
            // close_notify marks a close-delimited body as complete; the peer's own close_notify
            // is not worth more than a moment's wait.
            asio::steady_timer limit(server_.io, std::chrono::seconds(1));
            // If the peer does not answer within a second, closing the socket completes the
            // pending shutdown; the lambda holds self, so the session outlives the timer.
            limit.async_wait([self = shared_from_this()](boost::system::error_code error) {
                if (!error) self->Socket().close(error);
            });
            co_await stream.async_shutdown(kAwait);
            // A cancelled timer calls the lambda with operation_aborted, which leaves the socket
            // for the TCP End below.
            limit.cancel();
        }
        co_await End(stream.next_layer(), ending);
    }

    asio::awaitable<void> End(tcp::socket& socket, Ending ending) {
        if (ending == Ending::KeepOpen) co_return;
        // A FIN, also when dropping: a reset could discard bytes the client has not read yet,
        // and a drop must deliver exactly the bytes sent before it.
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
        co_return;
    }

    TestHttpServer::Impl& server_;
    const int id_;
    asio::steady_timer timer_;
    std::optional<tcp::socket> plain_;
    std::optional<asio::ssl::stream<tcp::socket>> tls_;
    bool closed_ = false;
};

void TestHttpServer::Impl::Listen() {
    auto next = std::make_shared<tcp::acceptor>(io);
    next->open(endpoint.protocol());
    // reuse_address lets the same port be bound again after StopListening, while earlier
    // connections may still hold it.
    next->set_option(tcp::acceptor::reuse_address(true));
    next->bind(endpoint);
    next->listen();
    endpoint = next->local_endpoint();
    acceptor = next;
    // Passing the listener in makes each Accept loop watch its own acceptor rather than the
    // current one.
    asio::co_spawn(io, Accept(next), ReportEscaped);
}

void TestHttpServer::Impl::StopListening() {
    if (!acceptor) return;
    boost::system::error_code ignored;
    acceptor->close(ignored);
    acceptor.reset();
}

asio::awaitable<void> TestHttpServer::Impl::Accept(std::shared_ptr<tcp::acceptor> listener) {
    for (;;) {
        auto [error, socket] = co_await listener->async_accept(kAwait);
        // After a close, the pending accept ends with operation_aborted or the listener reads as
        // closed, so the loop ends and any socket just accepted is closed as it leaves scope.
        if (stopping || !listener->is_open() || error == asio::error::operation_aborted) co_return;
        if (error) continue;
        int id;
        {
            std::lock_guard lock(mutex);
            id = ++connections;
        }
        if (options.Silent) {
            silent.push_back(std::make_shared<tcp::socket>(std::move(socket)));
            continue;
        }
        boost::system::error_code ignored;
        // Disables Nagle's algorithm, so small pieces such as paced or stalled body bytes leave at
        // once.
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(*this, std::move(socket), id);
        sessions.insert(session);
        asio::co_spawn(io, session->Run(), ReportEscaped);
    }
}

// Routes match the whole target, query string included, so "/a?b=1" does not reach a route for
// "/a". The handler is copied under the lock and called outside it, so a handler may call Route or
// Requests without deadlocking on the non-recursive mutex.
TestResponse TestHttpServer::Impl::Answer(const TestRequest& request) const {
    Handler handler;
    {
        std::lock_guard lock(mutex);
        auto found = routes.find(request.Target);
        handler = found != routes.end() ? found->second : fallback;
    }
    return handler ? handler(request) : TestResponse::WithStatus(404, "Not Found");
}

void TestHttpServer::Impl::Record(const TestRequest& request) {
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    arrived.notify_all();
}

void TestHttpServer::Impl::CountClosedByClient() {
    std::lock_guard lock(mutex);
    ++closedByClient;
}

TestHttpServer::Options TestHttpServer::Options::Tls(const TestCertificateAuthority& authority,
                                                     const std::vector<std::string>& names,
                                                     const std::vector<std::string>& addresses) {
    Options options;
    options.Certificate = authority.Issue(names, addresses);
    return options;
}

TestHttpServer::TestHttpServer() : TestHttpServer(Options{}) {}

TestHttpServer::TestHttpServer(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
    const auto& opts = impl_->options;
    if (opts.Certificate) {
        auto& tls = impl_->tls.emplace(asio::ssl::context::tls_server);
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
        // TLS 1.2 is the lowest version accepted. The chain is the server certificate followed by
        // the authority's, so a client that trusts only the authority can build the path.
        SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
        tls.use_certificate_chain(asio::buffer(opts.Certificate->ChainPem));
        tls.use_private_key(asio::buffer(opts.Certificate->PrivateKeyPem), asio::ssl::context::pem);
    }
    try {
        impl_->endpoint = tcp::endpoint(asio::ip::make_address(opts.Address), opts.Port);
        // Bound on the constructing thread before the I/O thread starts, so a port already in use
        // throws from the constructor.
        impl_->Listen();
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error("listening on " + opts.Address + ":" + std::to_string(opts.Port) + ": " + e.what());
    }
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

TestHttpServer::~TestHttpServer() { Stop(); }

const std::string& TestHttpServer::Address() const { return impl_->options.Address; }

int TestHttpServer::Port() const { return impl_->endpoint.port(); }

std::string TestHttpServer::Url(const std::string& path, const std::string& host) const {
    std::string name = host.empty() ? Address() : host;
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    return std::string(impl_->tls ? "https" : "http") + "://" + name + ":" + std::to_string(Port()) + path;
}

void TestHttpServer::Route(const std::string& target, TestResponse response) {
    // Every request to target gets a copy of this same response.
    Route(target, [response](const TestRequest&) { return response; });
}

void TestHttpServer::Route(const std::string& target, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[target] = std::move(handler);
}

void TestHttpServer::SetFallback(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

std::vector<TestRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t TestHttpServer::RequestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

int TestHttpServer::RequestCount(const std::string& target) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                          [&](const TestRequest& request) { return request.Target == target; }));
}

bool TestHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Returns false when fewer than count requests have arrived by the limit; a count already
    // reached returns true at once.
    return impl_->arrived.wait_for(lock, limit, [&] { return impl_->requests.size() >= count; });
}

int TestHttpServer::ConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

int TestHttpServer::ClosedByClientCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closedByClient;
}

void TestHttpServer::SetListening(bool listening) {
    // After Stop has joined the thread, posted work would never run and the wait below would never
    // end.
    if (!impl_->thread.joinable()) throw std::logic_error("The test HTTP server has stopped.");
    std::promise<void> done;
    auto result = done.get_future();
    // The acceptor belongs to the I/O thread, so the change runs there. The caller blocks on the
    // future, which keeps done alive and carries any exception from Listen, such as the port
    // having been taken meanwhile.
    asio::post(impl_->io, [impl = impl_.get(), listening, &done] {
        try {
            if (!listening)
                impl->StopListening();
            else if (!impl->acceptor && !impl->stopping)
                impl->Listen();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    result.get();
}

void TestHttpServer::Stop() {
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->io, [impl = impl_.get()] {
        impl->stopping = true;
        impl->work.reset();
        impl->StopListening();
        auto sessions = impl->sessions;  // each leaves the set as it ends
        // Close only cancels and closes; each session's coroutine then resumes with errors and
        // ends.
        for (const auto& session : sessions) session->Close();
        boost::system::error_code ignored;
        for (const auto& socket : impl->silent) socket->close(ignored);
        impl->silent.clear();
    });
    // Closed sockets and cancelled timers end every pending operation, so the loop runs out of work.
    impl_->thread.join();
}

// Binds port 0 on the address to learn a free port, which is released when probe is destroyed on
// return.
unsigned short TestHttpServer::UnusedPort(const std::string& address) {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address(address), 0));
    return probe.local_endpoint().port();
}

}  // namespace Quillnote::Testing

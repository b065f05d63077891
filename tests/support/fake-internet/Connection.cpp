#include "tests/support/fake-internet/Connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>

namespace Quillnote::Testing::FakeInternet {
namespace asio = boost::asio;

Connection::Connection(const Host& host, std::string scheme, Responder& responder, RequestLog& log)
    : host_(host), scheme_(std::move(scheme)), responder_(responder), log_(log) {}

asio::awaitable<void> Connection::Sleep(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

std::string Connection::StatusAndHeaders(const Response& response, bool keepAlive) {
    const FaultRule& faults = response.delivery;
    std::string text = (faults.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(response.status) + " " +
                       response.reason + "\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    if (faults.framing == FaultRule::Framing::Length) {
        text += "Content-Length: " + std::to_string(response.BodySize()) + "\r\n";
    } else if (faults.framing == FaultRule::Framing::Chunked && !faults.http10) {
        text += "Transfer-Encoding: chunked\r\n";
    }
    if (!keepAlive) text += "Connection: close\r\n";
    return text + "\r\n";
}

asio::awaitable<void> Connection::Close(Tls& stream, Ending ending) {
    auto& socket = stream.next_layer();
    if (ending != Ending::Abort) {
        // close_notify marks a close-delimited body as complete; the peer's own
        // close_notify is not worth more than a moment's wait.
        asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::seconds(1));
        limit.async_wait([&socket](boost::system::error_code ec) {
            if (!ec) socket.close(ec);
        });
        co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
        limit.cancel();
    }
    co_await Close(socket, ending);
}

asio::awaitable<void> Connection::Close(Tcp& socket, Ending) {
    // A FIN, also when dropping: a reset could discard bytes the client has not read yet,
    // and a drop must deliver exactly the bytes sent before it.
    boost::system::error_code ignored;
    socket.shutdown(Tcp::shutdown_send, ignored);
    socket.close(ignored);
    co_return;
}

} // namespace Quillnote::Testing::FakeInternet

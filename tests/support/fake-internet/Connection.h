/*
 * Serves one client connection in a loop: each request's header is read with a Beast parser,
 * answered with 100 Continue when the client asks for it, and its body read. The Responder then
 * gives the answer, the RequestLog records it, and Deliver writes it. Deliver applies the delivery
 * faults carried in the response: a stall before the headers, paced or chunked body pieces, a
 * single stall after some bytes, a drop after some bytes, and HTTP/1.0. The Ending it returns
 * decides whether Serve reads another request, closes gracefully or aborts, and the matching Close
 * overload then ends the stream.
 */
#pragma once

#include "tests/support/fake-internet/Host.h"
#include "tests/support/fake-internet/RequestLog.h"
#include "tests/support/fake-internet/Responder.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

namespace Quillnote::Testing::FakeInternet {

// One client connection, HTTP/1.1 with keep-alive, over TLS or plain TCP. The answer is
// written by hand, not by a serializer, because the faults live between its bytes.
class Connection {
public:
    using Tcp = boost::asio::ip::tcp::socket;
    using Tls = boost::asio::ssl::stream<Tcp>;

    // Host, responder and log are held by reference, so each must outlive the connection.
    Connection(const Host& host, std::string scheme, Responder& responder, RequestLog& log);

    // Stream is Tls or Tcp, the two types the Close overloads take.
    template <class Stream>
    boost::asio::awaitable<void> Serve(Stream& stream);

private:
    // KeepOpen reads the next request; Close does the TLS shutdown first; Abort skips the TLS
    // shutdown and only sends a FIN.
    enum class Ending { KeepOpen, Close, Abort };

    template <class Stream>
    boost::asio::awaitable<Ending> Deliver(Stream& stream, const Response& response, bool head, bool keepAlive);

    static boost::asio::awaitable<void> Sleep(std::chrono::steady_clock::duration duration);
    static std::string StatusAndHeaders(const Response& response, bool keepAlive);
    static boost::asio::awaitable<void> Close(Tls& stream, Ending ending);
    static boost::asio::awaitable<void> Close(Tcp& stream, Ending ending);

    const Host& host_;
    std::string scheme_;
    Responder& responder_;
    RequestLog& log_;
};

template <class Stream>
boost::asio::awaitable<void> Connection::Serve(Stream& stream) {
    namespace http = boost::beast::http;
    using boost::asio::use_awaitable;
    // One buffer for the whole connection, so bytes of a pipelined next request read along with
    // this one are kept for the next parser.
    boost::beast::flat_buffer buffer;
    Ending ending = Ending::Close;
    try {
        for (;;) {
            // A fresh parser per request, since a Beast parser handles a single message.
            http::request_parser<http::string_body> parser;
            // 64 MiB (64 << 20 = 67,108,864 bytes); a larger body makes the read throw, and the
            // connection ends as Abort.
            parser.body_limit(64u << 20);
            co_await http::async_read_header(stream, buffer, parser, use_awaitable);
            // Sent after the header and before the body is read, because a client waiting for it
            // holds the body back.
            if (boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
                static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                co_await boost::asio::async_write(stream, boost::asio::buffer(goOn), use_awaitable);
            }
            // Already done when the header announces no body, as with a plain GET.
            if (!parser.is_done()) co_await http::async_read(stream, buffer, parser, use_awaitable);
            auto request = parser.release();

            // The status is logged before delivery, so a request whose answer is later stalled or
            // dropped still appears with its status.
            auto response = responder_.Answer(host_, request);
            log_.Record(host_.name, scheme_, std::string(request.method_string()),
                        std::string(request.target()), response.status);
            ending = co_await Deliver(stream, response, request.method() == http::verb::head,
                                      request.keep_alive());
            if (ending != Ending::KeepOpen) break;
        }
    } catch (const boost::system::system_error&) {
        // The client went away or spoke something else than HTTP: nothing left to answer.
        ending = Ending::Abort;
    } catch (const std::exception& e) {
        // Any other error, for example one raised by the Responder, is printed before the
        // connection is aborted.
        std::cerr << "fake-internet: " << host_.name << ": " << e.what() << std::endl;
        ending = Ending::Abort;
    }
    co_await Close(stream, ending);
}

template <class Stream>
boost::asio::awaitable<Connection::Ending> Connection::Deliver(Stream& stream, const Response& response,
                                                               bool head, bool keepAlive) {
    using boost::asio::use_awaitable;
    using Clock = std::chrono::steady_clock;
    const FaultRule& faults = response.delivery;
    const bool chunked = faults.framing == FaultRule::Framing::Chunked && !faults.http10;
    // HTTP/1.0 and close-delimited bodies end when the connection closes, so keep-alive is turned
    // off for both; chunked framing needs 1.1 and is dropped under 1.0.
    keepAlive = keepAlive && !faults.http10 && faults.framing != FaultRule::Framing::Close;

    if (faults.stallBeforeHeaders.count() > 0) co_await Sleep(faults.stallBeforeHeaders);
    auto headText = StatusAndHeaders(response, keepAlive);
    co_await boost::asio::async_write(stream, boost::asio::buffer(headText), use_awaitable);
    // A HEAD answer ends after the headers, with the same Content-Length a GET would carry.
    if (head) co_return keepAlive ? Ending::KeepOpen : Ending::Close;

    std::ifstream file;
    if (!response.bodyFile.empty()) {
        file.open(response.bodyFile, std::ios::binary);
        if (!file) {
            std::cerr << "fake-internet: cannot read " << response.bodyFile << std::endl;
            // The headers are already out, so the client sees a response with no body bytes at
            // all.
            co_return Ending::Abort;
        }
    }
    const std::uint64_t size = response.BodySize();
    // Without a drop the limit is UINT64_MAX, which sent never reaches.
    const std::uint64_t drop = faults.dropAfterBytes.value_or(UINT64_MAX);
    // A slow body goes out in twentieths of a second's worth, so pacing stays smooth.
    const std::uint64_t piece = faults.bytesPerSecond > 0
        ? std::clamp<std::uint64_t>(faults.bytesPerSecond / 20, 1, 64 * 1024) : 64 * 1024;
    // With no stall configured the stall counts as already done.
    bool stalled = !faults.stallAfterBytes;
    std::string data;
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    for (;;) {
        // Checked before every piece, so a drop of 0 sends the headers only, and a drop equal to
        // the body size sends the whole body and still aborts.
        if (sent >= drop) co_return Ending::Abort;
        if (!stalled && sent >= *faults.stallAfterBytes) {
            stalled = true;
            co_await Sleep(faults.stall);
        }
        if (sent >= size) break;
        // Pieces are cut to end exactly at the drop and stall points: size 1000, drop 300 and
        // piece 256 give 256 bytes, then 44, then Abort at 300.
        std::uint64_t limit = std::min(size, drop);
        if (!stalled) limit = std::min(limit, *faults.stallAfterBytes);
        auto n = static_cast<std::size_t>(std::min(piece, limit - sent));
        if (file.is_open()) {
            data.resize(n);
            file.read(data.data(), static_cast<std::streamsize>(n));
            // A file shorter than BodySize reported aborts the connection.
            if (static_cast<std::size_t>(file.gcount()) != n) co_return Ending::Abort;
        } else {
            data.assign(response.body, static_cast<std::size_t>(sent), n);
        }
        if (chunked) {
            char size_line[32];
            // Each piece is its own chunk with a hex size line: 50 bytes give "32\r\n".
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            data = size_line + data + "\r\n";
        }
        co_await boost::asio::async_write(stream, boost::asio::buffer(data), use_awaitable);
        sent += n;
        if (faults.bytesPerSecond > 0) {
            // Pieces are due on one schedule counted from the start, so sleep overshoots don't add
            // up: at 1000 bytes per second, 500 bytes sent are due at 500,000 µs.
            auto due = start + std::chrono::microseconds(sent * 1'000'000 / faults.bytesPerSecond);
            if (due > Clock::now()) co_await Sleep(due - Clock::now());
        }
    }
    // Reached only after the whole body, so a drop leaves the chunk stream without its last chunk.
    if (chunked) {
        static const std::string last = "0\r\n\r\n";
        co_await boost::asio::async_write(stream, boost::asio::buffer(last), use_awaitable);
    }
    co_return keepAlive ? Ending::KeepOpen : Ending::Close;
}

} // namespace Quillnote::Testing::FakeInternet

/*
 * Serves in-memory files over HTTP from a loopback address, on a port the system picks, using one
 * background thread that runs the I/O context. The constructor opens the acceptor and queues the
 * first accept before the thread starts, so the context has work and run() does not return at
 * once. Each accepted connection is answered synchronously by Answer, and only then is the next
 * accept queued. Serve, Requests and Answer share the file map and the request log under one
 * mutex, so callers can add files and read the log while requests arrive.
 */
#include "LoopbackHttpServer.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>

namespace Quillnote::Html::Mac::Installer::Testing {

namespace asio = boost::asio;
using asio::ip::tcp;

LoopbackHttpServer::LoopbackHttpServer(const std::string& address)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address(address), 0)) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Stopping the context makes run() return even with an accept still pending, so the join below
    // can finish.
    io_.stop();
    thread_.join();
}

std::string LoopbackHttpServer::BaseUrl() const {
    auto endpoint = acceptor_.local_endpoint();
    return "http://" + endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void LoopbackHttpServer::Serve(const std::string& path, std::vector<uint8_t> body) {
    std::lock_guard guard(lock_);
    files_[path] = std::move(body);
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void LoopbackHttpServer::Accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // On an accept error no further accept is queued, so the server takes no more connections.
        if (error) return;
        // One request per connection, answered on the server's thread: the files are small.
        boost::system::error_code ignored;
        try {
            Answer(socket);
        } catch (const std::exception&) {
            // The client went away; the next connection is served all the same.
        }
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        Accept();
    });
}

void LoopbackHttpServer::Answer(tcp::socket& socket) {
    asio::streambuf request;
    // Reads up to the blank line that ends the headers; nothing after it is parsed.
    asio::read_until(socket, request, "\r\n\r\n");
    std::istream lines(&request);
    std::string method, path;
    // Only the first two words of the request line are used: for "GET /a.bin HTTP/1.1", method is
    // "GET" and path is "/a.bin".
    lines >> method >> path;

    std::string head;
    std::vector<uint8_t> body;
    {
        std::lock_guard guard(lock_);
        // Every request is logged, whether or not its path was found.
        requests_.push_back(path);
        auto file = files_.find(path);
        if (file != files_.end()) {
            body = file->second;
            head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        } else {
            head = "HTTP/1.1 404 Not Found\r\n";
        }
    }
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    asio::write(socket, asio::buffer(head));
    // A HEAD request gets the same head, including the body's Content-Length, but no body.
    if (method != "HEAD") asio::write(socket, asio::buffer(body));
}

}  // namespace Quillnote::Html::Mac::Installer::Testing

#pragma once

// A plain HTTP server on a loopback address for the install flow's downloads: it answers GET
// requests for the files it was given, and 404 for everything else.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quillnote::Html::Mac::Installer::Testing {

class LoopbackHttpServer {
public:
    // address: "127.0.0.1", "127.0.0.2"... The port is chosen by the system.
    explicit LoopbackHttpServer(const std::string& address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://<address>:<port>", no trailing "/".
    std::string BaseUrl() const;
    void Serve(const std::string& path, std::vector<uint8_t> body);
    // The paths requested so far, in order.
    std::vector<std::string> Requests() const;

private:
    void Accept();
    void Answer(boost::asio::ip::tcp::socket& socket);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    mutable std::mutex lock_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace Quillnote::Html::Mac::Installer::Testing

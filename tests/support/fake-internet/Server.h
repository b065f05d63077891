#pragma once

#include "tests/support/fake-internet/EnvelopeStore.h"
#include "tests/support/fake-internet/FaultConfig.h"
#include "tests/support/fake-internet/Host.h"
#include "tests/support/fake-internet/RequestLog.h"
#include "tests/support/fake-internet/Responder.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// Every built-in host on its own loopback address, HTTPS and plain HTTP. A host that the
// fault script marks "refuse" has no listening socket at all, so connecting is refused.
class Server {
public:
    struct Options {
        std::filesystem::path state;
        std::filesystem::path files;
        std::filesystem::path config;
        unsigned short httpsPort = 443;
        unsigned short httpPort = 80; // 0: no plain HTTP
    };

    Server(boost::asio::io_context& io, Options options);

    // Binds every listener the script allows, then writes <state>/ready. Throws when a
    // listener cannot be bound.
    void Start();

private:
    struct Listener {
        const Host* host;
        unsigned short port;
        std::shared_ptr<boost::asio::ssl::context> tls; // none: plain HTTP
        std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    };

    void Apply(bool firstTime);
    void Open(Listener& listener);
    boost::asio::awaitable<void> Accept(Listener listener);
    boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket socket, Listener listener);
    boost::asio::awaitable<void> WatchConfig();
    void WriteReady() const;

    boost::asio::io_context& io_;
    Options options_;
    FaultConfig config_;
    RequestLog log_;
    EnvelopeStore envelopes_;
    Responder responder_;
    std::vector<Listener> listeners_;
};

} // namespace Quillnote::Testing::FakeInternet

#include "tests/support/fake-internet/Server.h"

#include "tests/support/fake-internet/CertificateAuthority.h"
#include "tests/support/fake-internet/Connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <fstream>
#include <iostream>
#include <set>
#include <unistd.h>

namespace Quillnote::Testing::FakeInternet {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::set<std::string> HostNames() {
    std::set<std::string> names;
    for (const auto& host : Host::BuiltIn()) names.insert(host.name);
    return names;
}

std::shared_ptr<asio::ssl::context> TlsContext(const CertificateAuthority& authority, const Host& host) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->use_certificate_chain_file(authority.CertificatePath(host.name).string());
    context->use_private_key_file(authority.KeyPath(host.name).string(), asio::ssl::context::pem);
    return context;
}

} // namespace

Server::Server(asio::io_context& io, Options options)
    : io_(io),
      options_(std::move(options)),
      config_(options_.config, HostNames()),
      log_(options_.state / "requests.log"),
      envelopes_(options_.state / "envelopes"),
      responder_(options_.files, config_, envelopes_) {}

void Server::Start() {
    CertificateAuthority authority(options_.state);
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& host : Host::BuiltIn()) names.emplace_back(host.name, host.address);
    authority.Ensure(names);

    for (const auto& host : Host::BuiltIn()) {
        listeners_.push_back({&host, options_.httpsPort, TlsContext(authority, host), nullptr});
        if (options_.httpPort != 0) listeners_.push_back({&host, options_.httpPort, nullptr, nullptr});
    }
    config_.Changed();
    Apply(true);
    asio::co_spawn(io_, WatchConfig(), asio::detached);
    WriteReady();
}

void Server::Open(Listener& listener) {
    auto endpoint = tcp::endpoint(asio::ip::make_address(listener.host->address), listener.port);
    auto acceptor = std::make_shared<tcp::acceptor>(io_);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    listener.acceptor = acceptor;
    asio::co_spawn(io_, Accept(listener), asio::detached);
}

void Server::Apply(bool firstTime) {
    for (auto& listener : listeners_) {
        bool refuse = false;
        try {
            refuse = config_.Refuses(listener.host->name);
        } catch (const std::runtime_error& e) {
            // Keep listening as before until the script is readable again.
            std::cerr << "fake-internet: " << e.what() << std::endl;
            if (firstTime) throw;
            continue;
        }
        if (refuse && listener.acceptor) {
            boost::system::error_code ignored;
            listener.acceptor->close(ignored);
            listener.acceptor.reset();
        } else if (!refuse && !listener.acceptor) {
            try {
                Open(listener);
            } catch (const boost::system::system_error& e) {
                if (firstTime) {
                    throw std::runtime_error("listening on " + listener.host->address + ":" +
                                             std::to_string(listener.port) + ": " + e.what());
                }
                std::cerr << "fake-internet: reopening " << listener.host->name << ": " << e.what() << std::endl;
            }
        }
    }
}

asio::awaitable<void> Server::WatchConfig() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
        if (config_.Changed()) Apply(false);
    }
}

asio::awaitable<void> Server::Accept(Listener listener) {
    for (;;) {
        auto [ec, socket] = co_await listener.acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted || !listener.acceptor->is_open()) co_return;
        if (ec) {
            std::cerr << "fake-internet: accept on " << listener.host->name << ": " << ec.message() << std::endl;
            continue;
        }
        asio::co_spawn(io_, Serve(std::move(socket), listener), asio::detached);
    }
}

asio::awaitable<void> Server::Serve(tcp::socket socket, Listener listener) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (!listener.tls) {
        Connection connection(*listener.host, "http", responder_, log_);
        co_await connection.Serve(socket);
        co_return;
    }
    Connection::Tls stream(std::move(socket), *listener.tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (ec) {
        // A probe that only completes or aborts the handshake is normal; nothing to say.
        stream.next_layer().close(ignored);
        co_return;
    }
    Connection connection(*listener.host, "https", responder_, log_);
    co_await connection.Serve(stream);
}

void Server::WriteReady() const {
    nlohmann::json hosts = nlohmann::json::object();
    for (const auto& host : Host::BuiltIn()) {
        hosts[host.name] = {{"address", host.address}, {"https", options_.httpsPort}, {"http", options_.httpPort}};
    }
    nlohmann::json ready{{"pid", ::getpid()}, {"hosts", hosts}};
    auto temp = options_.state / ".ready.tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << ready.dump(2) << "\n";
    }
    std::filesystem::rename(temp, options_.state / "ready");
}

} // namespace Quillnote::Testing::FakeInternet

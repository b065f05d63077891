/*
 * Runs the fake internet. Each built-in host gets an HTTPS listener and, unless the plain port is
 * 0, an HTTP one; all of them answer through the shared Responder and record each answer in
 * requests.log. Start is called once after construction: it makes the hosts' certificates, opens
 * every listener the script does not refuse, and starts a watcher thread. The watcher polls the
 * script every 50 ms and reapplies refusals when it changes; only after that is the ready file
 * written. After Start, only the watcher changes listeners_, and the destructor joins it before
 * tearing down the servers.
 */
#include "tests/support/fake-internet/Server.h"

#include "tests/support/fake-internet/HostCertificates.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <set>
#include <unistd.h>

namespace Quillnote::Testing::FakeInternet {

namespace {

// A set, so the names handed to the fault config are sorted and free of duplicates.
std::set<std::string> HostNames() {
    std::set<std::string> names;
    for (const auto& host : Host::BuiltIn()) names.insert(host.name);
    return names;
}

} // namespace

// Members are built in declaration order, and that order matches this list: config_ and log_ read
// options_, and responder_ takes config_ and envelopes_, so each must be declared before its user.
Server::Server(Options options)
    : options_(std::move(options)),
      config_(options_.config, HostNames()),
      log_(options_.state / "requests.log"),
      envelopes_(options_.state / "envelopes"),
      responder_(options_.files, config_, envelopes_) {}

// stopping_ is set under the lock before notifying, so the watcher cannot miss the wake-up between
// its check and its wait. Servers are reset only after the join, so no Apply can run against a
// server being destroyed.
Server::~Server() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopChanged_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    for (auto& listener : listeners_) listener.server.reset();
}

void Server::Start() {
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& host : Host::BuiltIn()) names.emplace_back(host.name, host.address);
    auto certificates = HostCertificates::Ensure(options_.state, names);

    for (const auto& host : Host::BuiltIn()) {
        listeners_.push_back({&host, options_.httpsPort, certificates.at(host.name), nullptr});
        // The plain HTTP listener carries no certificate, and Open picks the scheme from that.
        if (options_.httpPort != 0) listeners_.push_back({&host, options_.httpPort, std::nullopt, nullptr});
    }
    config_.Changed();
    // With firstTime, a script or bind error propagates out of Start, before the watcher thread or
    // the ready file exist.
    Apply(true);
    watcher_ = std::thread([this] { WatchConfig(); });
    WriteReady();
}

// A listener reopened after a refusal keeps its server and only listens again. The first open
// builds the server and a fallback that captures the host by reference and the scheme by value.
void Server::Open(Listener& listener) {
    if (listener.server) {
        listener.server->SetListening(true);
    } else {
        TestHttpServer::Options options;
        options.Address = listener.host->address;
        options.Port = listener.port;
        options.Certificate = listener.certificate;
        listener.server = std::make_unique<TestHttpServer>(options);
        const Host& host = *listener.host;
        std::string scheme = listener.certificate ? "https" : "http";
        listener.server->SetFallback([this, &host, scheme](const TestRequest& request) {
            auto response = responder_.Answer(host, request);
            log_.Record(host.name, scheme, request.Method, request.Target, static_cast<unsigned>(response.Status));
            return response;
        });
    }
    listener.listening = true;
}

// Brings each listener in line with the script as it is now: a refused host stops listening, an
// allowed one that is closed is opened, and any other listener is left alone.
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
        if (refuse && listener.listening) {
            if (listener.server) listener.server->SetListening(false);
            listener.listening = false;
        } else if (!refuse && !listener.listening) {
            try {
                Open(listener);
            } catch (const std::exception& e) {
                // Later, a failed reopen leaves listening false, so the next change to the script
                // tries again.
                if (firstTime) throw;
                std::cerr << "fake-internet: reopening " << listener.host->name << ": " << e.what() << std::endl;
            }
        }
    }
}

// wait_for returns true once stopping_ is set, which ends the loop. The lock is released around
// the check and Apply, so the destructor can set stopping_ meanwhile; the loop sees it at the next
// wait.
void Server::WatchConfig() {
    std::unique_lock lock(stopMutex_);
    while (!stopChanged_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; })) {
        lock.unlock();
        if (config_.Changed()) Apply(false);
        lock.lock();
    }
}

// Written to a temporary file and renamed over ready, so a test polling for ready sees either no
// file or the whole JSON. The stream is closed at the end of its block, before the rename.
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

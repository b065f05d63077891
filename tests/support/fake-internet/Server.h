#pragma once

#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/fake-internet/EnvelopeStore.h"
#include "tests/support/fake-internet/FaultConfig.h"
#include "tests/support/fake-internet/Host.h"
#include "tests/support/fake-internet/RequestLog.h"
#include "tests/support/fake-internet/Responder.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Quillnote::Testing::FakeInternet {

// Every built-in host on its own loopback address, HTTPS and plain HTTP, each listener a
// TestHttpServer. A host that the fault script marks "refuse" does not listen at all, so
// connecting is refused.
class Server {
public:
    struct Options {
        std::filesystem::path state;
        std::filesystem::path files;
        std::filesystem::path config;
        unsigned short httpsPort = 443;
        unsigned short httpPort = 80; // 0: no plain HTTP
    };

    explicit Server(Options options);
    // Stops watching the script and closes every listener and connection.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens wherever the script allows, then writes <state>/ready. Throws when a listener
    // cannot be bound or the script cannot be read.
    void Start();

private:
    struct Listener {
        const Host* host;
        unsigned short port;
        std::optional<TestCertificateAuthority::Issued> certificate; // none: plain HTTP
        std::unique_ptr<TestHttpServer> server;
        bool listening = false;
    };

    void Apply(bool firstTime);
    void Open(Listener& listener);
    void WatchConfig();
    void WriteReady() const;

    Options options_;
    FaultConfig config_;
    RequestLog log_;
    EnvelopeStore envelopes_;
    Responder responder_;
    std::vector<Listener> listeners_; // the watcher's, once started
    std::thread watcher_;
    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    bool stopping_ = false; // guarded by stopMutex_
};

} // namespace Quillnote::Testing::FakeInternet

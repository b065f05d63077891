#pragma once

#include "tests/support/PeerProcess.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Quillnote::Testing {

// tinyproxy, a forward proxy for http targets and CONNECT tunnels, on 127.0.0.1 with an
// ephemeral port, optionally asking for Basic proxy authentication. Runs as nobody when the
// test runs as root. Ended by the destructor.
class TinyproxyServer {
public:
    struct Credentials {
        std::string User;
        std::string Password;
    };

    explicit TinyproxyServer(std::optional<Credentials> basicAuth = std::nullopt);
    ~TinyproxyServer();

    int Port() const { return port_; }
    // Its log: one line per request, CONNECT included.
    std::string Log() const;

private:
    TempFolder home_;
    std::filesystem::path folder_;
    int port_ = 0;
    PeerProcess process_;
};

}  // namespace Quillnote::Testing

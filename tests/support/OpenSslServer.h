#pragma once

#include "tests/support/PeerProcess.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace Quillnote::Testing {

class TestCertificateAuthority;

// openssl s_server on 127.0.0.1 with an ephemeral port and a certificate for 127.0.0.1 and
// "localhost" from the caller's authority, driven by the test as a person at its terminal: what
// the client sends shows in its output, what the test sends goes to the client, and its
// one-letter commands act on the connection. It serves one connection at a time; the HTTP
// answers are the test's to write. Ended by the destructor.
class OpenSslServer {
public:
    // arguments: more s_server options ("-tls1_2", "-verify", "1"...).
    OpenSslServer(const TestCertificateAuthority& authority, std::vector<std::string> arguments);

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    // Waits until the client has sent `count` request heads in all; false after the limit.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Sends the text to the client on the current connection.
    void Send(const std::string& text);
    // Runs a command and waits until the server has taken it (false after the limit):
    // 'r' renegotiates (TLS 1.2), 'R' renegotiates asking for a client certificate, 'q' drops
    // the connection without a TLS close.
    bool Command(char command, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    std::size_t Count(const std::string& text) const;
    bool WaitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds limit) const;

    TempFolder folder_;
    int port_ = 0;
    PeerProcess process_;
};

}  // namespace Quillnote::Testing

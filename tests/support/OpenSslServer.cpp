#include "tests/support/OpenSslServer.h"

#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Quillnote::Testing {

namespace {
void Write(const std::string& file, const std::string& contents) {
    std::ofstream out(file, std::ios::binary);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + file);
}

// What s_server prints at the end of each handshake, a renegotiation's included.
constexpr const char* HandshakeDone = "CIPHER is ";
// ... and when it has dropped a connection.
constexpr const char* ConnectionDropped = "DONE\n";
// The end of a request head the client sent, which s_server shows as it came.
constexpr const char* RequestEnd = "\r\n\r\n";
}  // namespace

OpenSslServer::OpenSslServer(const TestCertificateAuthority& authority, std::vector<std::string> arguments) {
    auto issued = authority.Issue({"localhost"}, {"127.0.0.1"});
    Write(folder_ / "server.pem", issued.ChainPem);
    Write(folder_ / "server-key.pem", issued.PrivateKeyPem);
    port_ = TestHttpServer::UnusedPort();
    // Non-blocking, so that it takes input while a handshake waits for the client; a
    // renegotiation is always a full handshake, so the server's certificate comes again.
    std::vector<std::string> command = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                        "-cert", folder_ / "server.pem", "-key", folder_ / "server-key.pem",
                                        "-nbio", "-no_resumption_on_reneg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    process_.Start(command, folder_ / "output.log", port_, std::chrono::seconds(10), true);
}

std::string OpenSslServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

bool OpenSslServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) {
    return WaitForCount(RequestEnd, count, limit);
}

void OpenSslServer::Send(const std::string& text) {
    if (!process_.Write(text)) throw std::runtime_error("openssl s_server no longer takes input");
}

bool OpenSslServer::Command(char command, std::chrono::milliseconds limit) {
    const char* sign = command == 'q' ? ConnectionDropped : HandshakeDone;
    std::size_t before = Count(sign);
    Send(std::string(1, command) + "\n");
    return WaitForCount(sign, before + 1, limit);
}

std::size_t OpenSslServer::Count(const std::string& text) const {
    std::ifstream in(folder_ / "output.log", std::ios::binary);
    std::stringstream output;
    output << in.rdbuf();
    const std::string all = output.str();
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

bool OpenSslServer::WaitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (Count(text) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace Quillnote::Testing

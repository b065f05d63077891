/*
 * Runs tinyproxy for a test. The constructor writes a configuration and an empty log file into a
 * temporary folder, picks a port that was free a moment ago, and starts tinyproxy in the
 * foreground with that configuration. The destructor stops the process, and Log reads back
 * whatever the proxy has logged.
 */
#include "tests/support/TinyproxyServer.h"

#include "tests/support/TestHttpServer.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace Quillnote::Testing {

TinyproxyServer::TinyproxyServer(std::optional<Credentials> basicAuth)
    : folder_(home_.Path()) {
    home_.OpenToEveryone();
    port_ = TestHttpServer::UnusedPort();
    std::string f = folder_.string();
    // The log file is created up front and opened to others because, when the test runs as root,
    // the configuration makes tinyproxy run as nobody, and that user must still be able to write
    // the file.
    std::ofstream(folder_ / "tinyproxy.log").close();
    std::filesystem::permissions(folder_ / "tinyproxy.log", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write |
                                                                std::filesystem::perms::others_read |
                                                                std::filesystem::perms::others_write);
    std::ofstream config(folder_ / "tinyproxy.conf");
    if (geteuid() == 0) config << "User nobody\nGroup nogroup\n";
    config << "Port " << port_ << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 30\n"
           << "MaxClients 50\n"
           << "LogFile \"" << f << "/tinyproxy.log\"\n"
           << "LogLevel Info\n"
           << "Allow 127.0.0.1\n";
    if (basicAuth) config << "BasicAuth " << basicAuth->User << " " << basicAuth->Password << "\n";
    config.close();
    process_.Start({"tinyproxy", "-d", "-c", f + "/tinyproxy.conf"}, folder_ / "output.log", port_);
}

TinyproxyServer::~TinyproxyServer() { process_.Stop(); }

// Reads the whole log; if the file does not exist, this gives an empty string.
std::string TinyproxyServer::Log() const {
    std::ifstream in(folder_ / "tinyproxy.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace Quillnote::Testing

// fake-internet --state DIR --files DIR --config FILE [--https-port N] [--http-port N]
// Serves the installer's built-in hosts on loopback until SIGTERM; see tests/support/README.md.
#include "tests/support/fake-internet/Server.h"

#include <signal.h>

#include <csignal>
#include <iostream>
#include <string>

namespace {

// Returns 2, so misuse is told apart from a failure while running, which returns 1.
int Usage(const std::string& problem) {
    std::cerr << "fake-internet: " << problem << "\n"
              << "usage: fake-internet --state DIR --files DIR --config FILE [--https-port N] [--http-port N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using Quillnote::Testing::FakeInternet::Server;
    Server::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // Every flag takes a value, so a flag in last place stops here.
        if (i + 1 >= argc) return Usage("missing value after " + flag);
        std::string value = argv[++i];
        // std::stoul throws on text that is not a number, and that is reported as a bad value.
        try {
            if (flag == "--state") options.state = value;
            else if (flag == "--files") options.files = value;
            else if (flag == "--config") options.config = value;
            else if (flag == "--https-port") options.httpsPort = static_cast<unsigned short>(std::stoul(value));
            else if (flag == "--http-port") options.httpPort = static_cast<unsigned short>(std::stoul(value));
            else return Usage("unknown flag " + flag);
        } catch (const std::exception&) {
            return Usage("bad value for " + flag + ": " + value);
        }
    }
    if (options.state.empty() || options.files.empty() || options.config.empty()) {
        return Usage("--state, --files and --config are required");
    }

    // With SIGPIPE ignored, writing to a connection the peer closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so that every thread inherits the mask and the signal
    // waits for sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        std::filesystem::create_directories(options.state);
        // A ready file left by an earlier run is removed first, so a waiting test cannot mistake
        // it for this server's.
        std::filesystem::remove(options.state / "ready");
        {
            Server server(options);
            server.Start();
            int signal = 0;
            // Returns when SIGTERM or SIGINT arrives. Leaving the block destroys the server,
            // closing its listeners before ready is removed.
            sigwait(&stop, &signal);
        }
        std::filesystem::remove(options.state / "ready");
    } catch (const std::exception& e) {
        std::cerr << "fake-internet: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Quillnote::Testing {

// A program no one here wrote (nginx, tinyproxy, openssl s_server), started by a test on a
// loopback port with its files in a folder of its own, and ended with the test.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the program (found through PATH or /usr/sbin) and waits until 127.0.0.1:port
    // accepts connections; std::runtime_error with the program's output when it does not
    // within the limit. Its standard input is empty, or with `input` open for Write.
    void Start(const std::vector<std::string>& arguments, const std::filesystem::path& logFile, int port,
               std::chrono::milliseconds limit = std::chrono::seconds(10), bool input = false);
    // Writes to the program's standard input (started with input); false when it is not
    // reading any more.
    bool Write(const std::string& text);
    // SIGTERM, then SIGKILL after a second; waits for the process. Idempotent.
    void Stop();

    // True when the program is installed (scripts/install-deps.sh puts it there).
    static bool Installed(const std::string& program);

private:
    int pid_ = -1;
    int input_ = -1;  // our end of its standard input
};

}  // namespace Quillnote::Testing

/*
 * Starts an external server program as a child process, waits until it accepts TCP connections on
 * a loopback port, and ends it again. Start locates the executable and forks, sending the child's
 * output to a log file and its input to /dev/null or one end of a socket pair. It then polls the
 * port, and the log goes into the exception when the child dies early or never listens. Write
 * feeds the socket pair. Stop, which the destructor also calls, closes the input and escalates
 * from SIGTERM to SIGKILL.
 */
#include "tests/support/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Quillnote::Testing {

namespace {
// System folders go after the caller's PATH, so a PATH without sbin still finds programs installed
// there. Empty entries are skipped rather than taken as the current folder, and an empty result
// means not found.
std::string Locate(const std::string& program) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        auto candidate = std::filesystem::path(folder) / program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Empty when the file cannot be opened.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Installed(const std::string& program) { return !Locate(program).empty(); }

void PeerProcess::Start(const std::vector<std::string>& arguments, const std::filesystem::path& logFile, int port,
                        std::chrono::milliseconds limit, bool input) {
    // at(0) throws std::out_of_range for an empty argument list.
    std::string program = Locate(arguments.at(0));
    if (program.empty()) throw std::runtime_error(arguments[0] + " is not installed (scripts/install-deps.sh)");
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // A socket rather than a pipe: writing after the program has gone fails instead of
    // raising SIGPIPE in the test.
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends out of the executed program; dup2 below clears that flag on the
    // child's copy at descriptor 0.
    if (input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("cannot make the input of " + program);
    pid_t pid = fork();
    if (pid == 0) {
        // If the log cannot be opened, output goes wherever the test's own goes.
        int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        int in = input ? ends[1] : open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        execv(program.c_str(), argv.data());
        // _exit so the child runs none of the test's exit handlers; the parent then sees it end
        // and throws with the log.
        _exit(127);
    }
    // The parent drops the child's end so that, once Stop closes input_, the program sees end of
    // input.
    if (input) close(ends[1]);
    if (pid < 0) {
        if (input) close(ends[0]);
        throw std::runtime_error("cannot start " + program);
    }
    pid_ = pid;
    input_ = ends[0];
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms, and a child that has exited is reaped and reported at once instead of
    // waiting out the limit.
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port)) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Cleared before the throw so a later Stop does not signal a reaped pid that may now
            // belong to another process.
            pid_ = -1;
            throw std::runtime_error(arguments[0] + " ended at start: " + ReadAll(logFile));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stopped before throwing so the program does not outlive the failed start.
    Stop();
    throw std::runtime_error(arguments[0] + " did not listen on port " + std::to_string(port) + ": " + ReadAll(logFile));
}

// Loops because send may take only part of the text; MSG_NOSIGNAL turns a closed peer into an
// error. Without input, input_ is -1 and the result is false.
bool PeerProcess::Write(const std::string& text) {
    std::size_t written = 0;
    while (input_ >= 0 && written < text.size()) {
        ssize_t n = send(input_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return input_ >= 0;
}

void PeerProcess::Stop() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    // pid_ is -1 after a finished or failed start, so a repeated Stop returns here.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // 100 polls of 10 ms give the program about a second to exit on SIGTERM.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace Quillnote::Testing

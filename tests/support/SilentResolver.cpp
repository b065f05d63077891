/*
 * Binds a UDP socket on port 53 of a loopback address and never reads it, while the resolver
 * configuration is replaced to name that address with a 2-second time-out and one attempt.
 */
#include "tests/support/SilentResolver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Quillnote::Testing {

namespace {

constexpr const char* kAddress = "127.0.0.53";

// A datagram socket on the resolver's port that nobody ever reads.
int BoundSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(0x7F000035);  // kAddress
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::string reason = std::strerror(errno);
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot listen on " + std::string(kAddress) + ":53: " + reason);
    }
    return fd;
}

}  // namespace

// Members initialise in declaration order, so the socket is bound first; a failed bind throws
// before the configuration is ever replaced.
SilentResolver::SilentResolver()
    : socket_(BoundSocket()),
      configuration_("/etc/resolv.conf", "nameserver " + std::string(kAddress) + "\noptions timeout:2 attempts:1\n") {}

SilentResolver::~SilentResolver() { close(socket_); }

}  // namespace Quillnote::Testing

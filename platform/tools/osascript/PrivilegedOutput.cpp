#include "platform/tools/osascript/PrivilegedOutput.h"

#include "platform/tools/common/ToolError.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Platform::Tools {

PrivilegedOutput::PrivilegedOutput() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ToolError::ThrowErrno("cannot create a pipe", errno);
    }
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);

    std::uint8_t random[16];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        ToolError::ThrowErrno("cannot make a token", errno);
    }
    static constexpr char Hex[] = "0123456789abcdef";
    token_ = "osascript-authorized-";
    for (std::uint8_t byte : random) {
        token_ += Hex[byte >> 4];
        token_ += Hex[byte & 0xf];
    }
}

bool PrivilegedOutput::Pump(int timeoutMs) {
    pollfd watched{read_.Get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, timeoutMs);
    if (ready <= 0) {
        return true; // nothing yet, or a signal: the caller looks at the child and comes back
    }
    return Take();
}

void PrivilegedOutput::Drain() {
    const int flags = ::fcntl(read_.Get(), F_GETFL);
    ::fcntl(read_.Get(), F_SETFL, flags | O_NONBLOCK);
    while (Take()) {
    }
    if (state_ == State::Expecting && !start_.empty()) {
        state_ = State::Unauthorized;
        Forward(start_.data(), start_.size());
        start_.clear();
    }
}

bool PrivilegedOutput::Take() {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(read_.Get(), buffer, sizeof buffer);
        if (count > 0) {
            Handle(buffer, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

void PrivilegedOutput::Handle(const char* bytes, std::size_t size) {
    if (state_ != State::Expecting) {
        Forward(bytes, size);
        return;
    }
    const std::string line = token_ + "\n";
    start_.append(bytes, size);
    if (start_.size() < line.size() && line.starts_with(start_)) {
        return;
    }
    // Anything else first is not the privileged shell's, so the command never ran: whoever
    // wrote it (the elevator, say) still has its output shown.
    state_ = start_.starts_with(line) ? State::Authorized : State::Unauthorized;
    const std::size_t skip = state_ == State::Authorized ? line.size() : 0;
    Forward(start_.data() + skip, start_.size() - skip);
    start_.clear();
}

void PrivilegedOutput::Forward(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // no one reads our output any more; the rest is dropped, the child goes on
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace Platform::Tools

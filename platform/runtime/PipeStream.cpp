#include "platform/runtime/PipeStream.h"

#include "platform/runtime/Exception.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Platform::Runtime {

namespace {
std::string SystemMessage(int error) { return std::generic_category().message(error); }
}  // namespace

PipeStream::~PipeStream() { PipeStream::Dispose(); }

int PipeStream::Read(uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    if (writable_) throw NotSupportedException("Stream does not support reading.");
    if (count == 0) return 0;
    for (;;) {
        ssize_t n = read(fd_, buffer, static_cast<size_t>(count));
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) throw IOException("Cannot read from the child's pipe: " + SystemMessage(errno));
    }
}

void PipeStream::Write(const uint8_t* buffer, int count) {
    ThrowIfDisposed();
    ValidateBuffer(buffer, count);
    if (!writable_) throw NotSupportedException("Stream does not support writing.");
    // A child that closed its input would raise SIGPIPE, which ends the whole program by
    // default: block it on this thread and take the EPIPE error instead.
    sigset_t pipeSignal, previous, pendingBefore;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pendingBefore);
    bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    int error = 0;
    while (count > 0) {
        ssize_t n = write(fd_, buffer, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        buffer += n;
        count -= static_cast<int>(n);
    }
    if (error == EPIPE && !wasPending) {
        timespec zero{};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) throw IOException("Cannot write to the child's pipe: " + SystemMessage(error));
}

void PipeStream::Dispose() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Stream::Dispose();
}

std::string PipeStream::ReadToEnd(Stream& stream) {
    std::string text;
    uint8_t buffer[65536];
    for (;;) {
        int count = stream.Read(buffer, sizeof buffer);
        if (count <= 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
    }
}

}  // namespace Platform::Runtime

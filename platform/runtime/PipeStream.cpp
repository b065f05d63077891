/*
 * Wraps one end of a child's pipe as a stream that either reads or writes, never both. Each
 * blocking call retries on EINTR. Write loops over partial writes with SIGPIPE blocked, so a
 * closed reader becomes an IOException. WaitReadable and Available let a reader look before it
 * reads, and Dispose closes the descriptor under the mutex before disposing the base stream.
 */
#include "platform/runtime/PipeStream.h"

#include "platform/runtime/Exception.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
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
    // A zero count returns 0 without a system call, so a 0 from read below means every writer has
    // closed its end.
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
    // A SIGPIPE that was already pending is not this write's, so it must not be consumed below.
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
    // EPIPE with no SIGPIPE pending before means this write raised it; a zero-timeout wait takes
    // it off the pending set, so restoring the mask does not deliver it.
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

bool PipeStream::WaitReadable(TimeSpan timeout) {
    ThrowIfDisposed();
    if (writable_) throw NotSupportedException("Stream does not support reading.");
    auto deadline = std::chrono::steady_clock::now() + timeout.ToChrono();
    for (;;) {
        // The time left is recomputed after each EINTR and rounded up to whole milliseconds: 0.3
        // ms left polls for 1 ms, and a negative remainder polls without waiting.
        auto left = std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
        pollfd descriptor{fd_, POLLIN, 0};
        int ready = poll(&descriptor, 1, static_cast<int>(std::ceil(std::max(left, 0.0))));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) throw IOException("Cannot wait for the child's pipe: " + SystemMessage(errno));
    }
}

int PipeStream::Available() {
    ThrowIfDisposed();
    if (writable_) throw NotSupportedException("Stream does not support reading.");
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0) throw IOException("Cannot look into the child's pipe: " + SystemMessage(errno));
    return count;
}

}  // namespace Platform::Runtime

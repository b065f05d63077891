/*
 * Creates a close-on-exec pipe for a child being started and hands out its ends one at a time; a
 * taken end becomes -1, so the destructor closes only the ends still held.
 */
#include "platform/runtime/Pipe.h"

#include "platform/runtime/Exception.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace Platform::Runtime {

Pipe::~Pipe() {
    if (readEnd_ >= 0) close(readEnd_);
    if (writeEnd_ >= 0) close(writeEnd_);
}

void Pipe::Open(const std::string& program) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessStartException("Cannot start '" + program +
                                    "': cannot create a pipe: " + std::generic_category().message(errno));
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
}

int Pipe::TakeReadEnd() { return std::exchange(readEnd_, -1); }

int Pipe::TakeWriteEnd() { return std::exchange(writeEnd_, -1); }

}  // namespace Platform::Runtime

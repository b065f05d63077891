#include "platform/foundation/NSThread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Foundation {

bool NSThread::isMainThread() {
    // The initial thread is the one whose thread id equals the process id; this also holds
    // in a forked child, where the forking thread becomes the initial one.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

}  // namespace Platform::Foundation

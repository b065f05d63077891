#pragma once

namespace Platform::Foundation {

class NSThread {
public:
    NSThread() = delete;

    // True on the process's initial thread, the one that runs Main and the application loop.
    static bool isMainThread();
};

}  // namespace Platform::Foundation

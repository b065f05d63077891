#pragma once

#include <functional>
#include <memory>

namespace Platform::Foundation {

// Root of the stand-in object graph. Objects are held by std::shared_ptr (create them with
// std::make_shared) and are not copyable: like Objective-C objects they have identity.
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    // Runs work on the main thread's run loop (see MainThreadQueue for the exact rules).
    // waitUntilDone true: returns once the work has run, rethrowing what it threw; on the
    // main thread the work runs at once. false: queues the work and returns.
    static void performSelectorOnMainThread(std::function<void()> work, bool waitUntilDone);
};

}  // namespace Platform::Foundation

#pragma once

#include "platform/foundation/CFRunLoop.h"
#include "platform/foundation/NSObject.h"

#include <memory>

namespace Platform::Foundation {

inline const CFRunLoopMode NSDefaultRunLoopMode = kCFRunLoopDefaultMode;
inline const CFRunLoopMode NSRunLoopCommonModes = kCFRunLoopCommonModes;

// A thread's run loop as objects see it; its Core Foundation run loop holds the sources.
class NSRunLoop : public NSObject {
public:
    NSRunLoop() = default;
    // The calling thread's run loop, made on first use; it lives as long as the thread.
    static std::shared_ptr<NSRunLoop> currentRunLoop();

    CFRunLoopRef getCFRunLoop() { return &runLoop_; }

private:
    CFRunLoop runLoop_;
};

}  // namespace Platform::Foundation

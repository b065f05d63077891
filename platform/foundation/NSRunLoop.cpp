/*
 * Gives each thread one run loop, made on first call and kept in a thread_local pointer.
 */
#include "platform/foundation/NSRunLoop.h"

namespace Platform::Foundation {

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() {
    thread_local std::shared_ptr<NSRunLoop> current = std::make_shared<NSRunLoop>();
    return current;
}

}  // namespace Platform::Foundation

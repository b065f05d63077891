/*
 * Sends main-thread work to MainThreadQueue: Invoke blocks until the work has run, Post only
 * queues it.
 */
#include "platform/foundation/NSObject.h"

#include "platform/foundation/MainThreadQueue.h"

namespace Platform::Foundation {

void NSObject::performSelectorOnMainThread(std::function<void()> work, bool waitUntilDone) {
    if (waitUntilDone) {
        MainThreadQueue::Invoke(std::move(work));
    } else {
        MainThreadQueue::Post(std::move(work));
    }
}

}  // namespace Platform::Foundation

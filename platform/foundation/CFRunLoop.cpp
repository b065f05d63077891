/*
 * Records which objects are scheduled on a run loop in each mode, as weak references grouped by
 * mode name under one mutex. Adding, removing and checking all match a source by object address
 * and treat an expired entry as absent. The free functions check the run-loop pointer before
 * forwarding.
 */
#include "platform/foundation/CFRunLoop.h"

#include "platform/foundation/NSObject.h"
#include "platform/runtime/Exception.h"

#include <algorithm>

namespace Platform::Foundation {

namespace {
// Arguments are checked before the lock is taken; a failure throws and leaves sources_ unchanged.
void Check(CFRunLoopSourceRef source, const CFRunLoopMode& mode) {
    if (!source) throw Runtime::MissingArgumentException("source");
    if (mode.empty()) throw Runtime::MissingArgumentException("mode");
}

// An expired entry never matches, even when a new object occupies the same address.
bool Is(const std::weak_ptr<NSObject>& held, CFRunLoopSourceRef source) {
    auto object = held.lock();
    return object && object.get() == source;
}
}  // namespace

void CFRunLoop::AddSource(CFRunLoopSourceRef source, const CFRunLoopMode& mode) {
    Check(source, mode);
    std::lock_guard lock(mutex_);
    // Modes are plain string keys: kCFRunLoopCommonModes is stored like any other name, and a
    // mode's list is created on its first add.
    auto& held = sources_[mode];
    // Dead entries are pruned on each add, so a mode's list does not grow with expired sources.
    std::erase_if(held, [](const std::weak_ptr<NSObject>& s) { return s.expired(); });
    // Adding the same source twice keeps one entry, so one remove undoes both. The entry comes
    // from weak_from_this, so it tracks the object only while a shared_ptr owns it.
    if (std::none_of(held.begin(), held.end(), [&](const auto& s) { return Is(s, source); }))
        held.push_back(source->weak_from_this());
}

void CFRunLoop::RemoveSource(CFRunLoopSourceRef source, const CFRunLoopMode& mode) {
    Check(source, mode);
    std::lock_guard lock(mutex_);
    auto found = sources_.find(mode);
    // A mode that never had a source has nothing to remove.
    if (found == sources_.end()) return;
    std::erase_if(found->second, [&](const auto& s) { return s.expired() || Is(s, source); });
}

bool CFRunLoop::ContainsSource(CFRunLoopSourceRef source, const CFRunLoopMode& mode) const {
    std::lock_guard lock(mutex_);
    auto found = sources_.find(mode);
    if (found == sources_.end()) return false;
    // A null source never matches, because Is needs a live object at the same address.
    return std::any_of(found->second.begin(), found->second.end(), [&](const auto& s) { return Is(s, source); });
}

void CFRunLoopAddSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, const CFRunLoopMode& mode) {
    if (!runLoop) throw Runtime::MissingArgumentException("runLoop");
    runLoop->AddSource(source, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, const CFRunLoopMode& mode) {
    if (!runLoop) throw Runtime::MissingArgumentException("runLoop");
    runLoop->RemoveSource(source, mode);
}

bool CFRunLoopContainsSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, const CFRunLoopMode& mode) {
    // A null run loop answers false instead of throwing, unlike add and remove.
    return runLoop && runLoop->ContainsSource(source, mode);
}

}  // namespace Platform::Foundation

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Foundation {

class NSObject;
class CFRunLoop;

using CFRunLoopRef = CFRunLoop*;
// A run-loop source is any platform object (a stream schedules itself).
using CFRunLoopSourceRef = NSObject*;
using CFRunLoopMode = std::string;

inline const CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline const CFRunLoopMode kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

// The sources scheduled on one run loop, per mode. The URL-loading system reads body streams
// on demand, so nothing here fires sources: it records where each stream is scheduled.
// Sources are held weakly. Thread-safe.
class CFRunLoop {
public:
    CFRunLoop() = default;
    CFRunLoop(const CFRunLoop&) = delete;
    CFRunLoop& operator=(const CFRunLoop&) = delete;

    // MissingArgumentException "source" / "mode" for a null source or an empty mode.
    void AddSource(CFRunLoopSourceRef source, const CFRunLoopMode& mode);
    void RemoveSource(CFRunLoopSourceRef source, const CFRunLoopMode& mode);
    bool ContainsSource(CFRunLoopSourceRef source, const CFRunLoopMode& mode) const;

private:
    mutable std::mutex mutex_;
    std::map<CFRunLoopMode, std::vector<std::weak_ptr<NSObject>>> sources_;  // guarded by mutex_
};

void CFRunLoopAddSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, const CFRunLoopMode& mode);
void CFRunLoopRemoveSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, const CFRunLoopMode& mode);
bool CFRunLoopContainsSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, const CFRunLoopMode& mode);

}  // namespace Platform::Foundation

#pragma once

#include <memory>
#include <thread>

namespace Platform::Foundation {

class NSObject;

// Where URL sessions end, and what exit waits for.
//
// A session's last reference often goes on one of its own threads (a task's last delegate call
// holds it on the delegate queue), where the session cannot stop and join that very thread: it
// is deleted on the reaper's thread instead. A thread that can only end on itself (a delegate
// queue let go inside one of its own operations) is joined there too. Nothing is detached.
//
// At exit, before OpenSSL and the static objects the layer uses are torn down, the reaper waits
// (a few seconds at most, in case a delegate call blocks) for invalidated sessions to finish
// their invalidation, then finishes what it was handed and stops. A session let go after that
// is kept as it is: the process is ending, and its threads stay idle.
class SessionReaper {
public:
    SessionReaper() = delete;

    // Sets the reaper up as a session is made, so that exit runs it before what sessions use is
    // torn down.
    static void Prepare();
    // Any thread: deletes the session here, or on the reaper's thread when this is one of its
    // own threads (ownThread). A session's deleter calls it.
    static void Delete(NSObject* session, bool ownThread);
    // A thread that ends once what it runs now returns, and that no one else will join.
    static void Adopt(std::thread thread);
    // A session's invalidation began; it has finished (the delegate has had its last call).
    // Exit waits for those in between.
    static void InvalidationBegan();
    static void InvalidationFinished();
};

}  // namespace Platform::Foundation

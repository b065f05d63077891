#pragma once

#include "platform/foundation/NSObject.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Platform::Foundation {

// A serial queue of operations on a thread of its own: one operation at a time, in the order
// added. An error escaping an operation is reported on standard error and the queue goes on.
class NSOperationQueue : public NSObject {
public:
    explicit NSOperationQueue(std::string name = {});
    // Runs what is queued, then ends the thread (joined; when the last reference goes on the
    // queue's own thread, that thread ends after its current operation and SessionReaper joins
    // it).
    ~NSOperationQueue() override;

    void addOperationWithBlock(std::function<void()> block);
    const std::string& name() const;
    // True on this queue's thread.
    bool isCurrentQueue() const;

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace Platform::Foundation

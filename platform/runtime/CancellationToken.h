#pragma once

#include "platform/runtime/CancellationTokenRegistration.h"
#include "platform/runtime/TimeSpan.h"

#include <functional>
#include <memory>

namespace Platform::Runtime {

class CancellationState;

// A cheap, copyable view of a CancellationTokenSource. Default-constructed it is None:
// it never cancels.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<CancellationState> state);

    static CancellationToken None() { return {}; }

    bool IsCancellationRequested() const;
    bool CanBeCanceled() const { return state_ != nullptr; }
    // Throws OperationCanceledException when cancellation was requested.
    void ThrowIfCancellationRequested() const;

    // Runs `callback` when the token is cancelled, on the thread that cancels it, newest
    // registration first; an exception escaping it is swallowed. When the token is cancelled
    // already, runs it at once on this thread.
    CancellationTokenRegistration Register(std::function<void()> callback) const;

    // Blocks until cancelled or the timeout passes; true when cancelled.
    bool WaitHandleWait(TimeSpan timeout) const;

    // Two tokens are equal when they come from the same source (all None tokens are equal).
    bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<CancellationState> state_;
};

}  // namespace Platform::Runtime

#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/CancellationTokenRegistration.h"
#include "platform/runtime/TimeSpan.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Platform::Runtime {

class CancellationState;

// Signals cancellation to its tokens. Non-copyable; destroying it disposes it, which drops a
// pending CancelAfter and unlinks it from the tokens it was linked to. Its tokens stay valid.
class CancellationTokenSource {
public:
    CancellationTokenSource();
    // Cancels once `cancelAfter` has passed; Zero gives a source cancelled from the start.
    explicit CancellationTokenSource(TimeSpan cancelAfter);
    ~CancellationTokenSource();
    CancellationTokenSource(const CancellationTokenSource&) = delete;
    CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;

    // A source cancelled by Cancel() or by any of the tokens.
    static std::unique_ptr<CancellationTokenSource> CreateLinked(std::vector<CancellationToken> tokens);

    CancellationToken Token() const;
    bool IsCancellationRequested() const;
    // Runs the callbacks on this thread. ObjectDisposedException after Dispose().
    void Cancel();
    // Cancels once `delay` has passed (callbacks then run on a pool thread), replacing an
    // earlier delay; Infinite drops it. Nothing when already cancelled.
    void CancelAfter(TimeSpan delay);
    void Dispose();

private:
    void ThrowIfDisposed() const;

    std::shared_ptr<CancellationState> state_;
    std::vector<CancellationTokenRegistration> links_;
    std::atomic<bool> disposed_{false};
};

}  // namespace Platform::Runtime

/*
 * Tokens forward to the shared state; a None token holds no state, so it reads as never cancelled
 * and registers nothing.
 */
#include "platform/runtime/CancellationToken.h"

#include "platform/runtime/CancellationState.h"
#include "platform/runtime/Exception.h"

#include <thread>

namespace Platform::Runtime {

CancellationToken::CancellationToken(std::shared_ptr<CancellationState> state) : state_(std::move(state)) {}

bool CancellationToken::IsCancellationRequested() const { return state_ && state_->IsCancellationRequested(); }

void CancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledException("The operation was canceled.");
}

CancellationTokenRegistration CancellationToken::Register(std::function<void()> callback) const {
    if (!state_ || !callback) return {};
    // Add leaves the callback in place when it returns 0, so it can still be run here.
    uint64_t id = state_->Add(callback);
    if (id != 0) return CancellationTokenRegistration(state_, id);
    try {
        callback();
    } catch (...) {
        // Swallowed as when the callback runs during Cancel().
    }
    return {};
}

bool CancellationToken::WaitHandleWait(TimeSpan timeout) const {
    if (state_) return state_->Wait(timeout);
    // Never cancelled: just the timeout.
    if (timeout == TimeSpan::Infinite) {
        // A None token can never be cancelled, so an Infinite wait sleeps forever.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    // Zero or a negative timeout returns false at once.
    if (timeout > TimeSpan::Zero) std::this_thread::sleep_until(SteadyDeadline(timeout));
    return false;
}

}  // namespace Platform::Runtime

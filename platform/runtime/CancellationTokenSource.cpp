/*
 * Wraps one CancellationState: Cancel and CancelAfter forward to it until Dispose, which drops the
 * pending deadline and the registrations that link it to parent tokens.
 */
#include "platform/runtime/CancellationTokenSource.h"

#include "platform/runtime/CancellationState.h"
#include "platform/runtime/Exception.h"

namespace Platform::Runtime {

CancellationTokenSource::CancellationTokenSource() : state_(std::make_shared<CancellationState>()) {}

CancellationTokenSource::CancellationTokenSource(TimeSpan cancelAfter) : CancellationTokenSource() {
    // Zero cancels at once rather than arming a deadline.
    if (cancelAfter == TimeSpan::Zero)
        state_->Cancel();
    else
        state_->CancelAfter(cancelAfter);
}

CancellationTokenSource::~CancellationTokenSource() { Dispose(); }

std::unique_ptr<CancellationTokenSource> CancellationTokenSource::CreateLinked(std::vector<CancellationToken> tokens) {
    auto source = std::make_unique<CancellationTokenSource>();
    // Weak: a long-lived parent token must not keep every linked child alive.
    std::weak_ptr<CancellationState> weak = source->state_;
    for (const auto& token : tokens) {
        if (!token.CanBeCanceled()) continue;
        // A token that is cancelled already runs this callback inside Register, cancelling the
        // source before the loop goes on.
        source->links_.push_back(token.Register([weak] {
            if (auto state = weak.lock()) state->Cancel();
        }));
        // Further links could only cancel again, so none are made.
        if (source->IsCancellationRequested()) break;
    }
    return source;
}

CancellationToken CancellationTokenSource::Token() const { return CancellationToken(state_); }

bool CancellationTokenSource::IsCancellationRequested() const { return state_->IsCancellationRequested(); }

void CancellationTokenSource::Cancel() {
    ThrowIfDisposed();
    state_->Cancel();
}

void CancellationTokenSource::CancelAfter(TimeSpan delay) {
    ThrowIfDisposed();
    state_->CancelAfter(delay);
}

void CancellationTokenSource::Dispose() {
    // The exchange makes Dispose run once, whether called directly or from the destructor.
    if (disposed_.exchange(true)) return;
    state_->StopTimer();
    // Destroying the registrations unregisters them from the parent tokens.
    links_.clear();
}

void CancellationTokenSource::ThrowIfDisposed() const {
    if (disposed_.load()) throw ObjectDisposedException("CancellationTokenSource");
}

}  // namespace Platform::Runtime

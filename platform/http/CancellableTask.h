#pragma once

#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TaskState.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Platform::Http {

// The task of one operation that a cancellation token can end early. When the token fires
// first, the task ends cancelled at once and `onCancel` runs (on the cancelling thread) to
// stop the work, whose later outcome is then dropped. Continuations of the task never run on
// the completing thread, so an I/O thread that completes it never runs foreign code. The
// token's registration is let go as soon as the task has ended.
template <typename T>
class CancellableTask : public std::enable_shared_from_this<CancellableTask<T>> {
public:
    static std::shared_ptr<CancellableTask> Start(const Runtime::CancellationToken& token,
                                                  std::function<void()> onCancel = {}) {
        std::shared_ptr<CancellableTask> self(new CancellableTask());
        if (!token.CanBeCanceled()) return self;
        // Weak: the registration is kept beside the operation, which must not keep itself alive.
        std::weak_ptr<CancellableTask> weak = self;
        auto registration = token.Register([weak, onCancel = std::move(onCancel)] {
            auto operation = weak.lock();
            if (!operation) return;
            if (operation->state_->TrySetCanceled(
                    std::make_exception_ptr(Runtime::TaskCanceledException("The operation was canceled."))) &&
                onCancel)
                onCancel();
        });
        std::lock_guard lock(self->mutex_);
        // Already cancelled: the callback has run and the registration goes at the end of this block.
        if (!self->state_->IsCompleted()) self->registration_.emplace(std::move(registration));
        return self;
    }

    Runtime::Task<T> GetTask() const { return Runtime::Task<T>(state_); }
    bool IsCompleted() const { return state_->IsCompleted(); }

    template <typename... Args>
    bool TrySetResult(Args&&... args) {
        bool set = state_->TrySetResult(std::forward<Args>(args)...);
        Release();
        return set;
    }
    bool TrySetException(std::exception_ptr error) {
        bool set = state_->TrySetFromError(std::move(error));
        Release();
        return set;
    }

private:
    CancellableTask() = default;

    // Outside the lock: disposing waits for a callback running on another thread.
    void Release() {
        std::optional<Runtime::CancellationTokenRegistration> taken;
        std::lock_guard lock(mutex_);
        taken.swap(registration_);
    }

    std::shared_ptr<Runtime::TaskState<T>> state_ = std::make_shared<Runtime::TaskState<T>>(true);
    std::mutex mutex_;
    std::optional<Runtime::CancellationTokenRegistration> registration_;  // guarded by mutex_
};

}  // namespace Platform::Http

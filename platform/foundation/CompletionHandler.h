#pragma once

#include "platform/runtime/Exception.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Platform::Foundation {

// The answer block of a delegate method: call it exactly once, on any thread, now or later.
// Copies share one answer. A second call is a programming error: it answers
// InvalidOperationException and changes nothing.
template <typename... Args>
class CompletionHandler {
public:
    CompletionHandler() = default;
    CompletionHandler(std::string what, std::function<void(Args...)> answer)
        : state_(std::make_shared<State>(std::move(what), std::move(answer))) {}

    void operator()(Args... args) const {
        if (!state_) throw Runtime::InvalidOperationException("The completion handler is empty.");
        if (state_->called.exchange(true))
            throw Runtime::InvalidOperationException("The completion handler of " + state_->what +
                                                     " was called more than once.");
        state_->answer(std::forward<Args>(args)...);
    }

    bool WasCalled() const { return state_ && state_->called.load(); }

private:
    struct State {
        State(std::string w, std::function<void(Args...)> a) : what(std::move(w)), answer(std::move(a)) {}
        std::string what;                    // const
        std::function<void(Args...)> answer;  // const
        std::atomic<bool> called{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace Platform::Foundation

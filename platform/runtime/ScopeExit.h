#pragma once

#include <utility>

namespace Platform::Runtime {

// Runs an action when the scope is left, normally or by an error: for releasing what a block
// made, on every path, without a try/catch that repeats the release.
template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

}  // namespace Platform::Runtime

/*
 * Move-only handle over a weak reference to the state and a callback id; id 0 marks an empty or
 * moved-from handle.
 */
#include "platform/runtime/CancellationTokenRegistration.h"

#include "platform/runtime/CancellationState.h"

#include <utility>

namespace Platform::Runtime {

CancellationTokenRegistration::CancellationTokenRegistration(const std::shared_ptr<CancellationState>& state, uint64_t id)
    : state_(state), id_(id) {}

CancellationTokenRegistration::~CancellationTokenRegistration() { Dispose(); }

CancellationTokenRegistration::CancellationTokenRegistration(CancellationTokenRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancellationTokenRegistration& CancellationTokenRegistration::operator=(CancellationTokenRegistration&& other) noexcept {
    if (this != &other) {
        Dispose();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void CancellationTokenRegistration::Dispose() {
    // Both fields are cleared first, so a second Dispose, the destructor after it, or a moved-from
    // handle does nothing; a state already freed has nothing left to remove.
    auto state = std::exchange(state_, {}).lock();
    uint64_t id = std::exchange(id_, 0);
    if (state && id != 0) state->Remove(id);
}

}  // namespace Platform::Runtime

#pragma once

#include <cstdint>
#include <memory>

namespace Platform::Runtime {

class CancellationState;

// A callback registered on a token. Move-only; destroying it disposes it.
class CancellationTokenRegistration {
public:
    CancellationTokenRegistration() = default;
    CancellationTokenRegistration(const std::shared_ptr<CancellationState>& state, uint64_t id);
    ~CancellationTokenRegistration();
    CancellationTokenRegistration(CancellationTokenRegistration&& other) noexcept;
    CancellationTokenRegistration& operator=(CancellationTokenRegistration&& other) noexcept;
    CancellationTokenRegistration(const CancellationTokenRegistration&) = delete;
    CancellationTokenRegistration& operator=(const CancellationTokenRegistration&) = delete;

    // Unregisters the callback. When it is running on another thread, waits until it has
    // returned (so what it uses may be freed afterwards); from inside the callback itself it
    // does not wait.
    void Dispose();

private:
    // Weak: a registration kept next to the callback's own data must not keep the source alive
    // (that would be a cycle whenever the callback holds that data).
    std::weak_ptr<CancellationState> state_;
    uint64_t id_ = 0;
};

}  // namespace Platform::Runtime

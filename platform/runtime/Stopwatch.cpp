/*
 * Keeps the steady-clock instant of construction or the last Restart; Elapsed is the time since
 * that instant, as a TimeSpan.
 */
#include "platform/runtime/Stopwatch.h"

namespace Platform::Runtime {

Stopwatch::Stopwatch() : start_(std::chrono::steady_clock::now()) {}

Stopwatch Stopwatch::StartNew() { return Stopwatch(); }

TimeSpan Stopwatch::Elapsed() const {
    return TimeSpan::FromChrono(std::chrono::steady_clock::now() - start_);
}

void Stopwatch::Restart() { start_ = std::chrono::steady_clock::now(); }

}  // namespace Platform::Runtime

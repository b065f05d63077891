#pragma once

#include "platform/runtime/TimeSpan.h"

#include <chrono>

namespace Platform::Runtime {

// Measures elapsed time on the steady clock; starts running when constructed.
class Stopwatch {
public:
    Stopwatch();
    static Stopwatch StartNew();

    TimeSpan Elapsed() const;
    void Restart();

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace Platform::Runtime

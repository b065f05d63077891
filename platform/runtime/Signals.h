#pragma once

#include <cstdint>

namespace Platform::Runtime {

// The C library's signal disposition and mask calls, as the installer's entry point needs them.
class Signals {
public:
    Signals() = delete;

    static constexpr std::intptr_t DefaultHandler = 0;  // SIG_DFL
    static constexpr std::intptr_t IgnoreHandler = 1;   // SIG_IGN
    static constexpr int Block = 1;    // the "how" values of SetMask
    static constexpr int Unblock = 2;
    static constexpr int SetTo = 3;

    // The child-status signal's number on this system.
    static int ChildSignal();
    // A one-signal set as a 32-bit mask: bit n-1 for signal n.
    static std::uint32_t MaskOf(int signalNumber);

    // signal(2): the previous handler (DefaultHandler, IgnoreHandler or a function's address).
    static std::intptr_t SetHandler(int signalNumber, std::intptr_t handler);
    // sigprocmask(2) over the first 32 signals: 0 on success, -1 on failure.
    static int SetMask(int how, std::uint32_t set, std::uint32_t& previousSet);
};

}  // namespace Platform::Runtime

/*
 * Maps the installer's portable handler sentinels, "how" codes and 32-bit masks onto signal(2) and
 * sigprocmask(2), translating values both ways.
 */
#include "platform/runtime/Signals.h"

#include <csignal>

namespace Platform::Runtime {

int Signals::ChildSignal() { return SIGCHLD; }

std::uint32_t Signals::MaskOf(int signalNumber) {
    // Numbers outside 1..32 give 0 and so drop out of any mask: MaskOf(2) is 0x2, MaskOf(33) is 0.
    return signalNumber >= 1 && signalNumber <= 32 ? (1u << (signalNumber - 1)) : 0u;
}

std::intptr_t Signals::SetHandler(int signalNumber, std::intptr_t handler) {
    // The sentinels 0 and 1 become SIG_DFL and SIG_IGN; any other value is taken as a handler
    // function's address, and the previous handler is translated back the same way.
    sighandler_t wanted = handler == DefaultHandler  ? SIG_DFL
                          : handler == IgnoreHandler ? SIG_IGN
                                                     : reinterpret_cast<sighandler_t>(handler);
    sighandler_t previous = std::signal(signalNumber, wanted);
    if (previous == SIG_DFL) return DefaultHandler;
    if (previous == SIG_IGN) return IgnoreHandler;
    return reinterpret_cast<std::intptr_t>(previous);
}

int Signals::SetMask(int how, std::uint32_t set, std::uint32_t& previousSet) {
    // The "how" values of the installer's platform: 1 block, 2 unblock, 3 set.
    int nativeHow = how == Block ? SIG_BLOCK : how == Unblock ? SIG_UNBLOCK : how == SetTo ? SIG_SETMASK : -1;
    // An unknown how, or a failing sigprocmask, returns -1 before previousSet is written, so the
    // caller's value stays as it was.
    if (nativeHow < 0) return -1;
    sigset_t wanted;
    sigset_t previous;
    sigemptyset(&wanted);
    sigemptyset(&previous);
    for (int signal = 1; signal <= 32; ++signal) {
        if (set & MaskOf(signal)) sigaddset(&wanted, signal);
    }
    if (sigprocmask(nativeHow, &wanted, &previous) != 0) return -1;
    previousSet = 0;
    for (int signal = 1; signal <= 32; ++signal) {
        if (sigismember(&previous, signal) == 1) previousSet |= MaskOf(signal);
    }
    return 0;
}

}  // namespace Platform::Runtime

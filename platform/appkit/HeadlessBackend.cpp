/*
 * Runs the application loop without a display. WaitForEvents first runs queued main-thread work
 * and tries to take a queued event. It then blocks in poll on an eventfd that Wake writes, a pipe
 * the SIGINT handler writes, and standard input while terminal input is on. Ctrl-C becomes the
 * quit item's action, typed keys become key-down events, and Enter clicks the key window's last
 * button. LoopStarted installs the handler and takes the terminal; LoopEnded and BeforeTerminate
 * give them back.
 */
#include "platform/appkit/HeadlessBackend.h"

#include "platform/appkit/HeadlessButtonPeer.h"
#include "platform/appkit/HeadlessProgressIndicatorPeer.h"
#include "platform/appkit/HeadlessTextPeer.h"
#include "platform/appkit/HeadlessViewPeer.h"
#include "platform/appkit/HeadlessWindowPeer.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSMenuItem.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/runtime/Exception.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Platform::AppKit {

namespace {

// Written by the SIGINT handler, read by the loop.
int interruptPipe[2] = {-1, -1};

// The handler only writes one byte; errno is restored so the interrupted code does not see write's
// value.
void OnInterrupt(int) {
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] auto written = write(interruptPipe[1], &byte, 1);
    errno = saved;
}

// Reads until the non-blocking pipe is empty, so several Ctrl-C presses before a wakeup are
// handled once.
void Drain(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

HeadlessBackend::HeadlessBackend() {
    // Non-blocking, so neither Wake nor the loop's read of the counter ever blocks.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A failure of either stops construction, with errno's text in the message.
    if (wakeFd_ < 0 || pipe2(interruptPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw Runtime::IOException(std::string("Cannot set up the headless event loop: ") + std::strerror(errno));
    }
}

HeadlessBackend::~HeadlessBackend() { close(wakeFd_); }

void HeadlessBackend::Wake() {
    uint64_t one = 1;
    // The eventfd adds one to its counter. A failed write is ignored, since any nonzero count
    // already wakes poll.
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

bool HeadlessBackend::WaitForEvents(const std::function<bool()>& takeQueuedEvent, const EventSink& sendEvent) {
    for (;;) {
        // Pending main-thread work runs before every wait, so work queued through Wake is done
        // before blocking again.
        Foundation::MainThreadQueue::RunPending();
        // False means an event came from the queue; true means input was handled here.
        if (takeQueuedEvent()) return false;

        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Standard input is polled only while TerminalInput() holds.
        nfds_t count = input_.TerminalInput() ? 3 : 2;
        if (poll(fds, count, -1) < 0) {
            // A signal during poll, SIGINT included, restarts the pass; the pipe then reports it.
            if (errno == EINTR) continue;
            throw Runtime::IOException(std::string("Waiting for events failed: ") + std::strerror(errno));
        }
        if (fds[0].revents) {
            uint64_t value;
            // Reading resets the eventfd counter, so the next poll blocks again.
            [[maybe_unused]] auto got = read(wakeFd_, &value, sizeof value);
        }
        bool handled = false;
        if (fds[1].revents) {
            Drain(interruptPipe[0]);
            // The call comes before ||, so the interrupt is handled even when something else
            // already was.
            handled = HandleInterrupt() || handled;
        }
        if (count == 3 && fds[2].revents) {
            char keys[64];
            ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
            if (got > 0) {
                handled = HandleKeys(std::string(keys, static_cast<size_t>(got)), sendEvent) || handled;
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                input_.RestoreTerminal();  // end of input: nothing more to read
            }
        }
        // After a mere wake, the loop goes round again to run the new work and check the queue.
        if (handled) return true;
    }
}

void HeadlessBackend::LoopStarted() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls elsewhere carry on after the handler instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    // An interrupt that the process was started to ignore stays ignored.
    if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN &&
        sigaction(SIGINT, &action, &previousInterrupt_) == 0) {
        // Recorded so that LoopEnded restores the old handler only when one was replaced.
        interruptHandlerInstalled_ = true;
    }
    input_.TakeTerminal();
}

void HeadlessBackend::LoopEnded() {
    input_.RestoreTerminal();
    if (interruptHandlerInstalled_) {
        sigaction(SIGINT, &previousInterrupt_, nullptr);
        interruptHandlerInstalled_ = false;
    }
}

// Restoring here as well gives the terminal back before termination.
void HeadlessBackend::BeforeTerminate() { input_.RestoreTerminal(); }

bool HeadlessBackend::HandleInterrupt() {
    // The quit item is used only when its action runs; a false result falls through to a real
    // interrupt.
    if (auto quit = input_.QuitItem(); quit && quit->performAction()) return true;
    // Nothing to choose: interrupted as the process would have been without us, so the
    // terminal and the previous handler come back first.
    LoopEnded();
    // With the previous disposition back, the raised SIGINT does what it would have done without
    // this backend.
    raise(SIGINT);
    return true;
}

bool HeadlessBackend::HandleKeys(const std::string& keys, const EventSink& sendEvent) {
    bool handled = false;
    for (char key : keys) {
        if (key == '\n' || key == '\r') {
            // Every window peer of this backend is a HeadlessWindowPeer.
            auto* window = static_cast<HeadlessWindowPeer*>(KeyWindowPeer());
            if (window && window->Content()) window->Content()->ClickLastButton();
        } else if (key > ' ' && key < 127) {
            std::string text(1, key);
            sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, {}, NSEventModifierFlagCommand, 0, 0, nullptr, text,
                                                text, false, 0));
        } else {
            // Other bytes, space and control characters among them, are skipped and do not count
            // as handled.
            continue;
        }
        handled = true;
    }
    return handled;
}

std::unique_ptr<WindowPeer> HeadlessBackend::CreateWindowPeer(const WindowPeer::Setup& setup) {
    return std::make_unique<HeadlessWindowPeer>(setup, console_, input_);
}

std::unique_ptr<ViewPeer> HeadlessBackend::CreateViewPeer() { return std::make_unique<HeadlessViewPeer>(); }

std::unique_ptr<ViewPeer> HeadlessBackend::CreateButtonPeer(std::function<void()> clicked) {
    return std::make_unique<HeadlessButtonPeer>(console_, input_, std::move(clicked));
}

std::unique_ptr<ViewPeer> HeadlessBackend::CreateTextPeer() { return std::make_unique<HeadlessTextPeer>(console_); }

std::unique_ptr<ViewPeer> HeadlessBackend::CreateProgressIndicatorPeer(bool) {
    return std::make_unique<HeadlessProgressIndicatorPeer>(console_);
}

// Images are not shown.
std::unique_ptr<ViewPeer> HeadlessBackend::CreateImageViewPeer() { return std::make_unique<HeadlessViewPeer>(); }

// A fixed screen size, as there is no display to ask.
Foundation::NSRect HeadlessBackend::ScreenFrame() { return Foundation::NSMakeRect(0, 0, 1440, 900); }

}  // namespace Platform::AppKit

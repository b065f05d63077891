/*
 * Runs the application's event loop over a queue of posted events and the backend's own input,
 * with the backend reached through Backends. run marks the loop as running and tells a new
 * delegate that it launched. It then takes one event at a time through nextEvent, handles it with
 * sendEvent and checks stopRequested_. postEvent and stop may be called from any thread:
 * eventsMutex_ guards the queue and the flags are atomic. terminate ends the process instead of
 * returning.
 */
#include "platform/appkit/NSApplication.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/Backends.h"
#include "platform/appkit/NSWindow.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/Exception.h"

#include <cstdio>
#include <cstdlib>

namespace Platform::AppKit {

using Foundation::MainThreadQueue;

std::shared_ptr<NSApplication> NSApplication::sharedApplication() {
    // The pointer is never deleted, so the application object stays alive during static
    // destruction.
    static const std::shared_ptr<NSApplication>* application = [] {
        // The backend is set up before the application object exists.
        Backends::Current();
        return new std::shared_ptr<NSApplication>(std::make_shared<NSApplication>(Token{}));
    }();
    return *application;
}

void NSApplication::setDelegate(std::shared_ptr<NSApplicationDelegate> delegate) {
    // Setting the same delegate again changes nothing; a different one is told of launching on the
    // next run.
    if (delegate != delegate_) delegateLaunched_ = false;
    delegate_ = std::move(delegate);
}

const std::shared_ptr<NSMenu>& NSApplication::mainMenu() const { return Backends::Current().MainMenu(); }

void NSApplication::setMainMenu(std::shared_ptr<NSMenu> menu) { Backends::Current().SetMainMenu(std::move(menu)); }

void NSApplication::run() {
    if (!Foundation::NSThread::isMainThread()) {
        throw Runtime::InvalidOperationException("NSApplication::run must be called on the main thread.");
    }
    if (running_) throw Runtime::InvalidOperationException("The application loop is already running.");
    auto& backend = Backends::Current();
    // Cleared before the loop counts as running, so that a stop from another thread from
    // then on is kept. Only the main thread starts the loop.
    stopRequested_ = false;
    running_ = true;
    backend.LoopStarted();
    // Runs LoopEnded and clears running_ whether run returns normally or an exception leaves it.
    struct End {
        NSApplication& app;
        Backend& backend;
        ~End() {
            backend.LoopEnded();
            app.running_ = false;
        }
    } end{*this, backend};

    if (delegate_ && !delegateLaunched_) {
        delegateLaunched_ = true;
        // The local copy keeps the delegate alive if the callback replaces it through setDelegate.
        auto delegate = delegate_;
        try {
            delegate->applicationDidFinishLaunching(
                Foundation::NSNotification("NSApplicationDidFinishLaunchingNotification", weak_from_this().lock()));
        } catch (...) {
            MainThreadQueue::ReportUncaught(std::current_exception(), "in applicationDidFinishLaunching");
        }
    }
    for (;;) {
        auto event = nextEvent();
        if (event) {
            try {
                sendEvent(event);
            } catch (...) {
                MainThreadQueue::ReportUncaught(std::current_exception(), "while handling an event");
            }
        }
        // Checked even when no event came back, so the loop ends without waiting for another
        // event.
        if (stopRequested_) break;
    }
}

std::shared_ptr<NSEvent> NSApplication::nextEvent() {
    std::shared_ptr<NSEvent> event;
    // The first callback takes the oldest posted event under the lock and reports whether it got
    // one. The second handles the backend's own input at once through sendEvent, without queuing
    // it.
    Backends::Current().WaitForEvents(
        [&] {
            std::lock_guard lock(eventsMutex_);
            if (events_.empty()) return false;
            event = std::move(events_.front());
            events_.pop_front();
            return true;
        },
        [this](const std::shared_ptr<NSEvent>& input) { sendEvent(input); });
    return event;
}

void NSApplication::stop(Foundation::NSObject*) {
    // Ignored while the loop is not running; run also clears the flag when it starts.
    if (running_) stopRequested_ = true;
}

void NSApplication::postEvent(std::shared_ptr<NSEvent> event, bool atStart) {
    if (!event) throw Runtime::MissingArgumentException("event");
    {
        std::lock_guard lock(eventsMutex_);
        if (atStart) {
            events_.push_front(std::move(event));
        } else {
            events_.push_back(std::move(event));
        }
    }
    // Before the backend exists, the event just waits in the queue for the first run.
    if (auto* backend = Backends::IfCreated()) backend->Wake();
}

void NSApplication::sendEvent(const std::shared_ptr<NSEvent>& event) {
    if (!event) return;
    if (event->type() == NSEventTypeKeyDown && (event->modifierFlags() & NSEventModifierFlagCommand)) {
        if (auto menu = mainMenu()) menu->performKeyEquivalent(*event);
    }
}

void NSApplication::terminate(Foundation::NSObject*) {
    if (auto* backend = Backends::IfCreated()) backend->BeforeTerminate();
    // quick_exit does not flush the standard streams, so buffered output is written here.
    std::fflush(nullptr);
    // No static destructors: workers may still be running and using them.
    std::quick_exit(0);
}

void NSApplication::activateIgnoringOtherApps(bool) { Backends::Current().Activate(); }

std::shared_ptr<NSWindow> NSApplication::keyWindow() const {
    auto* backend = Backends::IfCreated();
    if (!backend || !backend->KeyWindow()) return nullptr;
    // Empty when the key window's object is already gone.
    return std::static_pointer_cast<NSWindow>(backend->KeyWindow()->weak_from_this().lock());
}

const char* NSApplication::backendName() const { return Backends::Current().Name(); }

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/NSApplicationDelegate.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSMenu.h"
#include "platform/foundation/NSObject.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace Platform::AppKit {

class NSWindow;

// The application object and its event loop.
//
// run() handles one event at a time: events posted with postEvent and the toolkit's input
// (keys, clicks, window events). While it waits for the next event it runs the work that other
// threads queued for the main thread (NSObject::performSelectorOnMainThread); that work is not
// an event. stop() makes the loop end after the event being handled, so a stop requested from
// queued work takes effect with the next event: post one (NSEventTypeApplicationDefined, at the
// start of the queue) to make run() return at once.
class NSApplication : public Foundation::NSObject {
public:
    // The one application object. The first call sets up the backend and must be made on the
    // main thread; later calls may come from any thread.
    static std::shared_ptr<NSApplication> sharedApplication();

    const std::shared_ptr<NSApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<NSApplicationDelegate> delegate);
    // Kept by the backend, whose windows show it.
    const std::shared_ptr<NSMenu>& mainMenu() const;
    void setMainMenu(std::shared_ptr<NSMenu> menu);

    // Runs the loop on the calling thread, which must be the main thread
    // (InvalidOperationException otherwise, and when the loop already runs). A delegate that has
    // not been told yet gets applicationDidFinishLaunching first. Returns after stop().
    // Errors escaping the delegate, an event or queued work are reported on standard error and
    // the loop goes on.
    void run();
    bool isRunning() const { return running_; }
    // Any thread: the loop ends after the event it is handling (or the next one).
    void stop(Foundation::NSObject* sender);
    // Any thread: queues an event, first when atStart, and wakes the loop.
    void postEvent(std::shared_ptr<NSEvent> event, bool atStart);
    // Handles one event: a key-down with Command goes to the main menu's key equivalents.
    void sendEvent(const std::shared_ptr<NSEvent>& event);
    // Ends the process at once with status 0; nothing of the caller runs afterwards.
    [[noreturn]] void terminate(Foundation::NSObject* sender);
    void activateIgnoringOtherApps(bool flag);

    std::shared_ptr<NSWindow> keyWindow() const;
    // "gtk" or "headless".
    const char* backendName() const;

    struct Token {};
    explicit NSApplication(Token) {}

private:
    std::shared_ptr<NSEvent> nextEvent();

    std::shared_ptr<NSApplicationDelegate> delegate_;
    bool delegateLaunched_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::mutex eventsMutex_;
    std::deque<std::shared_ptr<NSEvent>> events_;
};

}  // namespace Platform::AppKit

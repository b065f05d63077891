#pragma once

#include "platform/appkit/ViewPeer.h"
#include "platform/appkit/WindowPeer.h"
#include "platform/foundation/NSRect.h"

#include <functional>
#include <memory>

namespace Platform::AppKit {

class NSView;
class NSWindow;

// What shows the windows and delivers input: GTK 3 when a display is there, else the
// headless backend, which keeps the views in memory and prints the window's state.
// QUILLNOTE_APPKIT_BACKEND=headless|gtk forces one.
class Backend {
public:
    virtual ~Backend() = default;

    // The process's backend, chosen and set up on first use, which must be on the main thread
    // (InvalidOperationException otherwise). NotSupportedException when GTK is forced but
    // cannot start. Never destroyed.
    static Backend& Current();
    // The backend when it exists, else nullptr; for calls that must not create one.
    static Backend* IfCreated();

    virtual const char* Name() const = 0;

    // Any thread: makes WaitForEvents look again at once.
    virtual void Wake() = 0;
    // Main thread: blocks until takeQueuedEvent() returns true (the application's own event
    // queue gave an event) or an input event of the toolkit was handled; work queued for the
    // main thread runs in the meantime. Returns true for a toolkit event.
    virtual bool WaitForEvents(const std::function<bool()>& takeQueuedEvent) = 0;
    // Around a run of the application loop.
    virtual void LoopStarted() {}
    virtual void LoopEnded() {}
    // Just before the process ends through NSApplication::terminate.
    virtual void BeforeTerminate() {}

    virtual std::unique_ptr<WindowPeer> CreateWindowPeer(NSWindow& window) = 0;
    virtual std::unique_ptr<ViewPeer> CreateViewPeer(NSView& view) = 0;
    // The screen's area for windows, in AppKit coordinates.
    virtual Foundation::NSRect ScreenFrame() = 0;
    virtual void MainMenuChanged() {}
    // Brings the application's windows to the front.
    virtual void Activate() {}

    NSWindow* KeyWindow() const { return keyWindow_; }
    void SetKeyWindow(NSWindow* window) { keyWindow_ = window; }

private:
    NSWindow* keyWindow_ = nullptr;
};

}  // namespace Platform::AppKit

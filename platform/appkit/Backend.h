#pragma once

#include "platform/appkit/ViewPeer.h"
#include "platform/appkit/WindowPeer.h"
#include "platform/foundation/NSRect.h"

#include <functional>
#include <memory>
#include <vector>

namespace Platform::AppKit {

class NSEvent;
class NSMenu;
class NSWindow;

// What shows the windows and delivers input: GTK 3 when a display is there, else the
// headless backend, which keeps the views in memory and prints the window's state.
// Backends::Current() gives the process's one. Main thread only, except Wake.
class Backend {
public:
    using EventSink = std::function<void(const std::shared_ptr<NSEvent>&)>;

    virtual ~Backend() = default;

    virtual const char* Name() const = 0;

    // Any thread: makes WaitForEvents look again at once.
    virtual void Wake() = 0;
    // Blocks until takeQueuedEvent() returns true (the application's own event queue gave an
    // event) or an input event of the toolkit was handled; work queued for the main thread runs
    // in the meantime. Input that becomes an application event (a key press) goes to sendEvent.
    // Returns true for a toolkit event.
    virtual bool WaitForEvents(const std::function<bool()>& takeQueuedEvent, const EventSink& sendEvent) = 0;
    // Around a run of the application loop.
    virtual void LoopStarted() {}
    virtual void LoopEnded() {}
    // Just before the process ends through NSApplication::terminate.
    virtual void BeforeTerminate() {}

    virtual std::unique_ptr<WindowPeer> CreateWindowPeer(const WindowPeer::Setup& setup) = 0;
    // The peers of each kind of view; the view then tells them its frame and what it shows.
    virtual std::unique_ptr<ViewPeer> CreateViewPeer() = 0;
    // clicked: the user clicked the button.
    virtual std::unique_ptr<ViewPeer> CreateButtonPeer(std::function<void()> clicked) = 0;
    virtual std::unique_ptr<ViewPeer> CreateTextPeer() = 0;
    // A spinner, or a bar.
    virtual std::unique_ptr<ViewPeer> CreateProgressIndicatorPeer(bool spinning) = 0;
    virtual std::unique_ptr<ViewPeer> CreateImageViewPeer() = 0;

    // The screen's area for windows, in AppKit coordinates.
    virtual Foundation::NSRect ScreenFrame() = 0;
    // Brings the application's windows to the front.
    virtual void Activate() {}

    // The key window (only named here, never used) and its peer; null when there is none.
    NSWindow* KeyWindow() const { return keyWindow_; }
    WindowPeer* KeyWindowPeer() const { return keyWindowPeer_; }
    void SetKeyWindow(NSWindow* window, WindowPeer* peer);

    // The application's main menu. Window peers that show it register to hear of changes.
    const std::shared_ptr<NSMenu>& MainMenu() const { return mainMenu_; }
    void SetMainMenu(std::shared_ptr<NSMenu> menu);
    void AddMenuWindow(WindowPeer* peer);
    void RemoveMenuWindow(WindowPeer* peer);

private:
    NSWindow* keyWindow_ = nullptr;
    WindowPeer* keyWindowPeer_ = nullptr;
    std::shared_ptr<NSMenu> mainMenu_;
    std::vector<WindowPeer*> menuWindows_;
};

}  // namespace Platform::AppKit

#pragma once

#include "platform/appkit/NSWindowStyleMask.h"
#include "platform/foundation/NSRect.h"

#include <functional>
#include <memory>
#include <string>

namespace Platform::AppKit {

class NSMenu;
class ViewPeer;

// The backend's twin of a window, made when the window is first ordered front and dropped
// when it closes. The window tells it every change that the backend may show.
class WindowPeer {
public:
    // What the window is when its peer is made.
    struct Setup {
        NSWindowStyleMask Style = NSWindowStyleMaskBorderless;
        std::string Title;
        Foundation::NSRect Frame;  // the content area, in screen coordinates
        // The user asked to close the window (its close button); it may close the window,
        // and so destroy the peer.
        std::function<void()> CloseRequested;
    };

    virtual ~WindowPeer() = default;

    virtual void TitleChanged(const std::string& title) = 0;
    // The peer of the window's new content view (made already), or nullptr for none.
    virtual void ContentViewChanged(ViewPeer* content) = 0;
    // The window's position on the screen changed.
    virtual void FrameChanged(Foundation::NSRect frame) = 0;
    virtual void OrderFront() = 0;
    virtual void OrderOut() = 0;
    // The application's main menu changed (for windows that registered with the backend).
    virtual void MenuChanged(const std::shared_ptr<NSMenu>& /*menu*/) {}
    // The toolkit object behind the peer (a GtkWindow* in the GTK backend), or nullptr.
    virtual void* NativeHandle() const { return nullptr; }
};

}  // namespace Platform::AppKit

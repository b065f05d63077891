#pragma once

namespace Platform::AppKit {

// The backend's twin of a window, made when the window is first ordered front and dropped
// when it closes.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;

    virtual void TitleChanged() = 0;
    // The window has a new content view, whose peer exists already.
    virtual void ContentViewChanged() = 0;
    // The window's position on the screen changed.
    virtual void FrameChanged() = 0;
    virtual void OrderFront() = 0;
    virtual void OrderOut() = 0;
    // The application's main menu changed.
    virtual void MenuChanged() {}
    // The toolkit object behind the peer (a GtkWindow* in the GTK backend), or nullptr.
    virtual void* NativeHandle() const { return nullptr; }
};

}  // namespace Platform::AppKit

#pragma once

namespace Platform::AppKit {

class NSView;

// The backend's twin of one view. It exists while the view lies in a window that is on
// screen; the view tells it about every change that the backend may show.
class ViewPeer {
public:
    virtual ~ViewPeer() = default;

    // A setting of the view's own kind changed (title, value, text, image...).
    virtual void PropertiesChanged() = 0;
    virtual void FrameChanged() = 0;
    // The child's peer exists already; it is to be shown inside this view.
    virtual void SubviewAdded(NSView& child) = 0;
    // The toolkit object behind the peer (a GtkWidget* in the GTK backend), or nullptr.
    virtual void* NativeHandle() const { return nullptr; }
};

}  // namespace Platform::AppKit

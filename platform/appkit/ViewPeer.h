#pragma once

#include "platform/foundation/NSRect.h"
#include "platform/foundation/NSSize.h"

#include <memory>
#include <string>

namespace Platform::AppKit {

class NSImage;

// The backend's twin of one view. It exists while the view lies in a window that is on
// screen; the view tells it every change that the backend may show. Each kind of control
// makes its own kind of peer (Backend::Create...Peer) and tells it what it shows through the
// Show call of that kind; the other kinds' Show calls do nothing.
class ViewPeer {
public:
    struct ButtonLook {
        std::string Title;
        bool Enabled = true;
    };
    struct TextLook {
        std::string Text;
        bool Selectable = true;
        double PointSize = 12;
        bool DrawsBackground = true;
    };
    struct ProgressIndicatorLook {
        bool Spinning = false;
        bool Indeterminate = true;
        bool Animating = false;
        double Fraction = 0;  // 0 to 1
    };
    struct ImageViewLook {
        std::shared_ptr<NSImage> Image;  // none: nothing shown
        Foundation::NSSize DrawnSize;    // the image's size inside the frame
    };

    virtual ~ViewPeer() = default;

    // The view's frame, in its superview's coordinates.
    virtual void FrameChanged(Foundation::NSRect frame) = 0;
    // child is the peer of a subview, just made: it is to be shown inside this view at childFrame.
    virtual void SubviewAdded(ViewPeer& child, Foundation::NSRect childFrame) = 0;
    // child's place inside this view, after its frame or this view's frame changed.
    virtual void PlaceSubview(ViewPeer& child, Foundation::NSRect childFrame) = 0;

    virtual void ShowButton(const ButtonLook&) {}
    virtual void ShowText(const TextLook&) {}
    virtual void ShowProgressIndicator(const ProgressIndicatorLook&) {}
    virtual void ShowImageView(const ImageViewLook&) {}

    // The toolkit object behind the peer (a GtkWidget* in the GTK backend), or nullptr.
    virtual void* NativeHandle() const { return nullptr; }
};

}  // namespace Platform::AppKit
